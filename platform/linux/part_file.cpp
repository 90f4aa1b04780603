#include "platform/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tvx::platform {

PartFile PartFile::create(const std::filesystem::path& folder, std::string* error) {
  PartFile part;
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto temp = folder / (".tvx-part-" + std::to_string(random()) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      part.fd_ = fd;
      part.temp_ = temp;
      return part;
    }
    if (errno != EEXIST) break;
  }
  if (error) *error = std::strerror(errno);
  return part;
}




void PartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::optional<std::string> PartFile::write(std::string_view bytes) {
  if (fd_ < 0) return std::string(std::strerror(EBADF));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> PartFile::finish() {
  if (fd_ < 0) return std::string(std::strerror(EBADF));
  int err = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (err) return std::string(std::strerror(err));
  return std::nullopt;
}

PartFile::Publish PartFile::publish(const std::filesystem::path& target, std::string* error) {
  if (fd_ >= 0 || temp_.empty()) {
    if (error) *error = std::strerror(EBADF);
    return Publish::Failed;
  }
  // A hard link fails with EEXIST when the name is taken by anything (file, folder, link), so
  // two downloads can never replace each other's files.
  if (::link(temp_.c_str(), target.c_str()) == 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return Publish::Done;
  }
  int err = errno;
  if (err == EEXIST) return Publish::Taken;
  if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP) {
    // File systems without hard links: an exclusive rename.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      temp_.clear();
      return Publish::Done;
    }
    err = errno;
    if (err == EEXIST) return Publish::Taken;
  }
  if (error) *error = std::strerror(err);
  return Publish::Failed;
}

}  // namespace tvx::platform
