/*
 * Starts child processes from an argument vector and collects their exit status. spawn_process has
 * two routes: fork_exec when the child must die with its parent and argv[0] is run as given,
 * posix_spawn otherwise. Both get the child's variables from environment_with and both retry while
 * the program file is busy. A successful start hands back a pid that still has to be reaped, by
 * wait_exit or reap_later for instance; a failed one leaves pid at -1 and puts the reason in
 * error.
 */
#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tvx::platform::linux_detail {
namespace {

// Our environment with `extra` set (replacing variables of the same name).
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    // The '=' must follow the name directly: an extra PATH replaces "PATH=/bin" but leaves
    // "PATH_X=1" alone.
    for (const auto& [name, value] : extra)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
          entry[name.size()] == '=')
        replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The result points into `strings`, which must outlive it unchanged. The closing null is how exec
// finds the end of the array.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// fork + exec, for what posix_spawn cannot set up: the parent-death signal. Between fork and
// exec the child only makes async-signal-safe calls; an exec failure comes back through a
// close-on-exec pipe.
Spawned fork_exec(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Spawned out;
  // Everything that allocates is done before the fork. Another thread may hold the heap lock at
  // that moment, and a child that allocated could then block forever.
  auto args = pointers(argv);
  auto env_strings = environment_with(options.extra_env);
  auto envp = pointers(env_strings);
  std::string folder = options.working_folder ? options.working_folder->string() : "";
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    out.error = errno;
    return out;
  }
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    auto fail = [&](int code) {
      (void)!::write(report[1], &code, sizeof code);
      // _exit, not exit: the child must not run the parent's exit handlers or flush its copied
      // output buffers.
      _exit(127);
    };
    if (options.die_with_parent) {
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
      // A parent that died before the prctl call would never trigger the signal. The child has a
      // new parent by then, so the ids differ.
      if (getppid() != parent) _exit(127);  // the launcher is already gone
    }
    if (options.new_process_group) setpgid(0, 0);
    if (options.new_session) setsid();
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    // Exec resets caught signals by itself but leaves ignored ones ignored, and it keeps the
    // signal mask, so both are reset by hand.
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = options.stdin_fd >= 0 ? options.stdin_fd : null_in;
    int o = options.stdout_fd >= 0 ? options.stdout_fd : null_out;
    int e = options.stderr_fd >= 0 ? options.stderr_fd : null_out;
    // Copies made by dup2 lose the close-on-exec flag and so survive execve. When /dev/null was
    // needed but could not be opened, dup2 gets -1 and the start fails.
    if (dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) fail(errno);
    if (!folder.empty() && chdir(folder.c_str()) != 0) fail(errno);
    execve(args[0], args.data(), envp.data());
    fail(errno);
  }
  // The close calls below may change errno, so the result of fork is kept first.
  int saved = errno;
  // With the parent's write end still open, the read below would never reach end of file after a
  // successful exec.
  close(report[1]);
  if (null_in >= 0) close(null_in);
  if (null_out >= 0) close(null_out);
  if (pid < 0) {
    close(report[0]);
    out.error = saved;
    return out;
  }
  if (options.new_process_group) setpgid(pid, pid);  // also here, so it holds on return
  int code = 0;
  ssize_t n;
  // Blocks until exec closes the pipe (n is 0) or the child reports an errno (n is the size of an
  // int).
  do {
    n = read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    // The caller gets no pid for a failed start, so the child is reaped here.
    wait_exit(pid);
    out.error = code;
    return out;
  }
  out.pid = pid;
  return out;
}

}  // namespace

Spawned spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Spawned out;
  if (argv.empty()) {
    out.error = EINVAL;
    return out;
  }
  if (options.die_with_parent && !options.search_path) {
    // Attempts run from 0 to 50: at most 51 tries with 50 pauses of 20 ms, about a second. The
    // last result is returned even if it is still ETXTBSY.
    for (int attempt = 0;; ++attempt) {  // ETXTBSY: see below
      out = fork_exec(argv, options);
      if (out.error != ETXTBSY || attempt == 50) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto stream = [&](int fd, int target, int flags) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
  };
  stream(options.stdin_fd, 0, O_RDONLY);
  stream(options.stdout_fd, 1, O_WRONLY);
  stream(options.stderr_fd, 2, O_WRONLY);
  // The child changes folder before exec, so a relative program path is resolved from the new
  // folder.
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
  // The sets stored below count only because these flags name them. SETPGROUP works with the
  // attribute's default group 0, which makes the child the leader of a new group.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  if (options.new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, flags);

  auto env_strings = environment_with(options.extra_env);
  auto envp = pointers(env_strings);
  char** env = options.extra_env.empty() ? environ : envp.data();
  // A program written a moment ago may still be open for writing in a child that another
  // thread is forking (ETXTBSY); that clears as soon as the child execs.
  int rc = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = options.search_path
             ? posix_spawnp(&out.pid, args[0], &actions, &attr, args.data(), env)
             : posix_spawn(&out.pid, args[0], &actions, &attr, args.data(), env);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, and leaves the pid unspecified on
    // failure, so the pid is put back to -1.
    out.pid = -1;
    out.error = rc;
  }
  return out;
}

// Repeats a wait that a signal interrupted; other failures, such as a child already reaped, give
// -1. Exit status 3 gives 3, and death by SIGKILL (9) gives 137.
int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The status is dropped. Nothing else should wait for this pid, since a child can be collected
// only once.
void reap_later(pid_t pid) {
  std::thread([pid] { wait_exit(pid); }).detach();
}

}  // namespace tvx::platform::linux_detail
