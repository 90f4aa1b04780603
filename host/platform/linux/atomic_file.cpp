#include "host/platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tvx::platform {

std::optional<std::string> write_private_file_atomically(const std::filesystem::path& target,
                                                         std::string_view content) {
  std::random_device random;
  std::filesystem::path temp = target;
  // The sibling stays in the target's own folder because rename cannot cross file systems.
  temp += "." + std::to_string(random()) + ".tmp";
  // O_EXCL refuses a name that already exists, and mode 0600 keeps the content to the owner from
  // the first byte.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return temp.string() + ": " + std::strerror(errno);
  size_t done = 0;
  int err = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp.c_str());
    return target.string() + ": " + std::strerror(err);
  }
  return std::nullopt;
}

}  // namespace tvx::platform
