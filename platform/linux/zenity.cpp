#include "platform/linux/zenity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/linux/spawn.h"

namespace tvx::platform::linux_detail {

std::optional<std::string> zenity_path(std::vector<std::string> args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnOptions options;
  options.search_path = true;
  options.stdout_fd = fds[1];
  std::vector<std::string> argv{"zenity"};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  auto child = spawn_process(argv, options);
  ::close(fds[1]);
  std::string out;
  if (!child.error) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0 && out.size() < 65536) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (child.error || wait_exit(child.pid) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tvx::platform::linux_detail
