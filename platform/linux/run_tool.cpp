#include "platform/run_tool.h"

#include "platform/linux/spawn.h"

namespace tvx::platform {

std::optional<int> run_tool(const std::vector<std::string>& argv) {
  linux_detail::SpawnOptions options;
  options.search_path = true;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return std::nullopt;
  int code = linux_detail::wait_exit(child.pid);
  if (code < 0) return std::nullopt;
  return code;
}

}  // namespace tvx::platform

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

namespace tvx::platform {

BoundedRun run_tool_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  linux_detail::SpawnOptions options;
  options.search_path = true;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return {};
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
      if (WIFEXITED(status)) return {WEXITSTATUS(status), false};
      return {128 + WTERMSIG(status), false};
    }
    if (r < 0) return {};
    if (std::chrono::steady_clock::now() >= end) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      return {std::nullopt, true};
    }
    // Short naps: the tools run for a fraction of a second, and no child signal is ours to take.
    timespec nap{0, 2'000'000};
    nanosleep(&nap, nullptr);
  }
}

}  // namespace tvx::platform
