#include "platform/processes.h"

#include "platform/linux/spawn.h"
#include "platform/linux/wine_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace tvx::platform {
namespace {

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

linux_detail::Spawned spawn(const StartSpec& spec, bool new_session) {
  std::vector<std::string> argv{spec.program.string()};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  linux_detail::SpawnOptions options;
  options.new_session = new_session;
  options.working_folder = spec.working_folder;
  options.extra_env = spec.env;
  return linux_detail::spawn_process(argv, options);
}

// The first bytes of a /proc file of a process, at most `limit`.
std::string read_proc(const std::string& pid, const char* name, size_t limit) {
  std::ifstream in("/proc/" + pid + "/" + name, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(in ? limit : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

// A Wine process runs Wine's loader; the program it runs is its first argument, a Windows
// path read through the process's own prefix (WINEPREFIX, else ~/.wine).
std::optional<std::string> wine_program(const std::string& pid,
                                        std::map<std::string, std::vector<linux_detail::DriveLink>>& drives) {
  std::string cmdline = read_proc(pid, "cmdline", 4096);
  std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (argv0.empty()) return std::nullopt;
  std::string prefix, home;
  std::string env = read_proc(pid, "environ", 256 * 1024);
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    std::string_view entry(env.data() + at, end - at);
    if (entry.rfind("WINEPREFIX=", 0) == 0) prefix = entry.substr(11);
    if (entry.rfind("HOME=", 0) == 0) home = entry.substr(5);
    at = end + 1;
  }
  if (prefix.empty() && !home.empty()) prefix = home + "/.wine";
  auto known = drives.find(prefix);
  if (known == drives.end())
    known = drives.emplace(prefix, prefix.empty() ? std::vector<linux_detail::DriveLink>{}
                                                  : linux_detail::read_drive_links(prefix)).first;
  return linux_detail::wine_process_program(argv0, known->second);
}

StartError start_error(int code) { return StartError{code, std::strerror(code)}; }

// Parent pid from /proc/<pid>/stat ("pid (comm) state ppid ..."; comm may hold spaces).
int parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return -1;
  std::string rest = line.substr(close + 4);  // after ") S "
  try {
    return std::stoi(rest);
  } catch (...) {
    return -1;
  }
}

}  // namespace

bool StartError::not_found() const { return code == ENOENT || code == ENOTDIR; }
bool StartError::access_denied() const { return code == EACCES || code == EPERM; }
bool StartError::blocked_by_antivirus() const { return false; }

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  std::string link;
  char target[4096];
  std::map<std::string, std::vector<linux_detail::DriveLink>> wine_drives;
  while (dirent* e = readdir(dir)) {
    if (!all_digits(e->d_name)) continue;
    link.assign("/proc/").append(e->d_name).append("/exe");
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
    std::string exe(target, static_cast<size_t>(n));
    if (linux_detail::is_wine_loader(exe)) {
      auto program = wine_program(e->d_name, wine_drives);
      if (!program) continue;
      exe = std::move(*program);
    }
    out.push_back(ProcessEntry{std::atoi(e->d_name), std::move(exe)});
  }
  closedir(dir);
  return out;
}

RunResult run_and_wait(const StartSpec& spec) {
  RunResult result;
  auto s = spawn(spec, false);
  if (s.error) {
    result.error = start_error(s.error);
    return result;
  }
  result.exit_code = linux_detail::wait_exit(s.pid);
  return result;
}

std::optional<StartError> start_detached(const StartSpec& spec) {
  auto s = spawn(spec, true);
  if (s.error) return start_error(s.error);
  linux_detail::reap_later(s.pid);
  return std::nullopt;
}

void request_close(int pid) {
  if (pid > 0) ::kill(pid, SIGTERM);
}

void kill_tree(int pid) {
  if (pid <= 0) return;
  std::multimap<int, int> children;  // parent -> child
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      if (!all_digits(e->d_name)) continue;
      int parent = parent_of(e->d_name);
      if (parent > 0) children.emplace(parent, std::atoi(e->d_name));
    }
    closedir(dir);
  }
  std::vector<int> tree{pid};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [lo, hi] = children.equal_range(tree[i]);
    for (auto it = lo; it != hi; ++it) tree.push_back(it->second);
  }
  // The root first, so it cannot start new children while the rest go.
  for (int p : tree) ::kill(p, SIGKILL);
}

}  // namespace tvx::platform
