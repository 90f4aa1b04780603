#include "host/platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace tvx::platform::linux_detail {

Spawned spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Spawned out;
  if (argv.empty()) {
    out.error = EINVAL;
    return out;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (options.working_folder)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_folder->c_str());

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
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, flags);

  // A program written a moment ago may still be open for writing in a child that another
  // thread is forking (ETXTBSY); that clears as soon as the child execs.
  int rc = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = options.search_path
             ? posix_spawnp(&out.pid, args[0], &actions, &attr, args.data(), environ)
             : posix_spawn(&out.pid, args[0], &actions, &attr, args.data(), environ);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    out.pid = -1;
    out.error = rc;
  }
  return out;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // SIGKILL (9) gives 137, the same as a program that exits with 137 itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The thread takes the one wait this pid allows; calling wait_exit on it as well would race for
// the status.
void reap_later(pid_t pid) {
  std::thread([pid] { wait_exit(pid); }).detach();
}

}  // namespace tvx::platform::linux_detail
