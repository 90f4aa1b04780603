#include "host/platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

extern char** environ;

namespace tvx::platform {
namespace {

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

struct Spawned {
  pid_t pid = -1;
  std::optional<StartError> error;
};

Spawned spawn(const StartSpec& spec, bool new_session) {
  std::vector<std::string> argv{spec.program.string()};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (spec.working_folder)
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_folder->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, flags);

  Spawned out;
  // A program written a moment ago may still be open for writing in a child that another
  // thread is forking (ETXTBSY); that clears as soon as the child execs.
  int rc = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = posix_spawn(&out.pid, args[0], &actions, &attr, args.data(), environ);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    out.pid = -1;
    out.error = StartError{rc, std::strerror(rc)};
  }
  return out;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Parent pid from /proc/<pid>/stat ("pid (comm) state ppid ..."; comm may hold spaces).
int parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The last ')' ends the name even if the name contains one. In "42 (a) b) S 7 1" it is the one
  // after b, and four places on stands the 7.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return -1;
  std::string rest = line.substr(close + 4);  // after ") S "
  try {
    // stoi stops at the space behind the number. If there is no number it throws, and the -1 keeps
    // the entry out of the tree.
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
    // readlink cuts a long target without saying so, so a full buffer may hold only part of the
    // path and is skipped. Kernel threads have no target and drop out here too.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
    out.push_back(ProcessEntry{std::atoi(e->d_name), std::string(target, static_cast<size_t>(n))});
  }
  closedir(dir);
  return out;
}

RunResult run_and_wait(const StartSpec& spec) {
  RunResult result;
  Spawned s = spawn(spec, false);
  if (s.error) {
    result.error = s.error;
    return result;
  }
  result.exit_code = wait_exit(s.pid);
  return result;
}

std::optional<StartError> start_detached(const StartSpec& spec) {
  Spawned s = spawn(spec, true);
  if (s.error) return s.error;
  pid_t pid = s.pid;
  std::thread([pid] { wait_exit(pid); }).detach();
  return std::nullopt;
}

void request_close(int pid) {
  // kill takes zero and negative numbers as groups of processes, so only a positive pid may reach
  // it.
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
  // The list grows while it is walked: if 10 started 11 and 12, and 11 started 13, it becomes 10,
  // 11, 12, 13.
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [lo, hi] = children.equal_range(tree[i]);
    for (auto it = lo; it != hi; ++it) tree.push_back(it->second);
  }
  // The root first, so it cannot start new children while the rest go.
  for (int p : tree) ::kill(p, SIGKILL);
}

}  // namespace tvx::platform
