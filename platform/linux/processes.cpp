#include "platform/processes.h"

#include "platform/linux/spawn.h"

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
  return linux_detail::spawn_process(argv, options);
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

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  std::string link;
  char target[4096];
  while (dirent* e = readdir(dir)) {
    if (!all_digits(e->d_name)) continue;
    link.assign("/proc/").append(e->d_name).append("/exe");
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
    out.push_back(ProcessEntry{std::atoi(e->d_name), std::string(target, static_cast<size_t>(n))});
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
