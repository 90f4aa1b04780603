/*
 * Starts a program as a child, waits for it with a time limit and passes end signals on to it. The
 * pid from start_version is what wait_version polls and what forward_end_signals stores for its
 * handler.
 */
#include "platform/version_start.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/linux/spawn.h"

namespace tvx::platform {

std::variant<int, StartError> start_version(const StartSpec& spec) {
  std::vector<std::string> argv{spec.program.string()};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  linux_detail::SpawnOptions options;
  options.working_folder = spec.working_folder;
  options.extra_env = spec.env;
  // The version keeps our standard streams: a start from a terminal still shows its output.
  options.stdin_fd = 0;
  options.stdout_fd = 1;
  options.stderr_fd = 2;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return StartError{child.error, std::strerror(child.error)};
  return static_cast<int>(child.pid);
}

// Polls before it looks at the clock, so a limit of zero still checks once. An empty result means
// still running; a finished child is reaped, so asking again gives -1.
std::optional<int> wait_version(int pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {
volatile sig_atomic_t g_forward_to = 0;
void forward(int sig) {
  // A pid of 0 or below would make kill address a whole group of processes.
  if (g_forward_to > 0) ::kill(g_forward_to, sig);
}
}  // namespace

void forward_end_signals(int pid) {
  // Stored before the handlers are installed, so the first signal already has a target.
  g_forward_to = pid;
  struct sigaction action {};
  action.sa_handler = forward;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

std::vector<std::string> own_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tvx::platform
