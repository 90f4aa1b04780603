#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err = errno) { return std::strerror(err); }

bool write_all(int fd, std::string_view content, int& err) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The folder is a real folder of ours that nobody else may write into.
std::optional<std::string> check_private(const fs::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno_text();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return errno_text(EPERM);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_text();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno_text();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return errno_text(EPERM);
  // One of ours from an older version may be open to others: close it.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno_text();
  return std::nullopt;
}

std::optional<std::string> write_executable(const fs::path& file, std::string_view content) {
  if (auto bad = check_private(file.parent_path())) return bad;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return errno_text();
  int err = 0;
  if (!write_all(fd, content, err)) {
    ::close(fd);
    return errno_text(err);
  }
  if (::fchmod(fd, 0700) != 0 || ::close(fd) != 0) return errno_text();
  return std::nullopt;
}

std::variant<std::unique_ptr<PartialFile>, std::string> PartialFile::create(const fs::path& folder,
                                                                           std::string_view stem) {
  if (auto bad = check_private(folder)) return *bad;
  // A random part: a file left by a process that died never stands in the way.
  unsigned char noise[8] = {};
  if (::getrandom(noise, sizeof noise, 0) != sizeof noise) return errno_text();
  std::string name(stem);
  name += '.';
  for (unsigned char b : noise) {
    name += "0123456789abcdef"[b >> 4];
    name += "0123456789abcdef"[b & 15];
  }
  fs::path path = folder / (name + ".part");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno_text();
  return std::unique_ptr<PartialFile>(new PartialFile(std::move(path), fd));
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!published_) ::unlink(path_.c_str());
}

std::optional<std::string> PartialFile::write(std::string_view bytes) {
  if (fd_ < 0) return errno_text(EBADF);
  int err = 0;
  if (!write_all(fd_, bytes, err)) return errno_text(err);
  size_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> PartialFile::close_for_writing() {
  if (fd_ < 0) return std::nullopt;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errno_text();
  return std::nullopt;
}

std::optional<std::string> PartialFile::publish_executable(const fs::path& final_path) {
  if (auto bad = close_for_writing()) return bad;
  if (::chmod(path_.c_str(), 0700) != 0) return errno_text();
  if (::rename(path_.c_str(), final_path.c_str()) != 0) return errno_text();
  path_ = final_path;
  published_ = true;
  return std::nullopt;
}

std::variant<std::unique_ptr<MappedFile>, std::string> MappedFile::open(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_text();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return errno_text(err);
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      return errno_text(err);
    }
    // One pass from start to end: let the system read ahead and drop pages behind us.
    ::madvise(data, size, MADV_SEQUENTIAL);
  }
  ::close(fd);
  return std::unique_ptr<MappedFile>(new MappedFile(data, size));
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace tvx::platform
