#include "host/platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvx::platform {
namespace fs = std::filesystem;

void make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  ::mkdir(folder.c_str(), 0700);
}

std::optional<std::string> write_executable(const fs::path& file, std::string_view content) {
  struct stat st;
  if (::lstat(file.parent_path().c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return std::strerror(EPERM);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::strerror(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0700) != 0 || ::close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace tvx::platform
