// Reading an asset on POSIX systems: one component at a time below the data folder, never
// through a symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/shell/asset_scope.h"
#include "host/shell/embedded_pages.h"

namespace tvx {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A failed open below the data folder: a symbolic link is a refusal, a missing name is 404.
int failed_open_status(int dir, const std::string& name, int err) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return 403;
  return err == ENOENT || err == ENOTDIR ? 404 : 403;
}

}  // namespace

AssetRead read_asset_file(const std::filesystem::path& app_data, std::string_view request_path) {
  AssetRead result;
  auto parts = asset_components(request_path);
  if (app_data.empty() || !parts) {
    result.status = 403;
    return result;
  }
  // The application data folder itself may sit behind links (a linked home); below it, none.
  Fd dir(::open(app_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    result.status = errno == ENOENT || errno == ENOTDIR ? 404 : 403;
    return result;
  }
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    Fd next(::openat(dir.get(), (*parts)[i].c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      result.status = failed_open_status(dir.get(), (*parts)[i], errno);
      return result;
    }
    dir = std::move(next);
  }
  Fd file(::openat(dir.get(), parts->back().c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    result.status = failed_open_status(dir.get(), parts->back(), errno);
    return result;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.status = 403;
    return result;
  }
  std::string body;
  body.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = 404;
      return result;
    }
    if (n == 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  result.status = 200;
  result.body = std::move(body);
  result.mime = mime_for(parts->back());
  return result;
}

}  // namespace tvx
