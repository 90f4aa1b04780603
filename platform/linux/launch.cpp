#include "platform/launch.h"

#include "platform/linux/spawn.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvx::platform {
namespace {
constexpr int kGraceMs = 1000;
}  // namespace

std::optional<std::string> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::string("nothing to start");
  // Its own session: a browser started here must outlive the launcher.
  linux_detail::SpawnOptions options;
  options.search_path = true;
  options.new_session = true;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return argv[0] + ": " + std::strerror(child.error);
  pid_t pid = child.pid;

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    linux_detail::reap_later(pid);
    return std::nullopt;
  }
  pollfd p{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kGraceMs);
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  if (ready <= 0) {  // still running: the opener handed over to a long-lived program
    linux_detail::reap_later(pid);
    return std::nullopt;
  }
  int code = linux_detail::wait_exit(pid);
  if (code <= 0) return std::nullopt;
  if (code < 128) return argv[0] + " exited with status " + std::to_string(code);
  return argv[0] + " was ended by signal " + std::to_string(code - 128);
}

}  // namespace tvx::platform
