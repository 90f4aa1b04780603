#include "platform/link_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/launch.h"

namespace tvx::platform {
namespace {

// One write with O_APPEND, so lines from concurrent openers never interleave.
std::optional<std::string> append_line(const std::string& file, const std::string& url) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return file + ": " + std::strerror(errno);
  std::string line = url + "\n";
  ssize_t n = write(fd, line.data(), line.size());
  int err = errno;
  close(fd);
  if (n != static_cast<ssize_t>(line.size()))
    return file + ": " + (n < 0 ? std::strerror(err) : "short write");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> open_link(const std::string& opener, const std::string& url) {
  constexpr std::string_view kRecord = "record:";
  if (opener.rfind(kRecord, 0) == 0) return append_line(opener.substr(kRecord.size()), url);
  if (opener == "system") return launch_detached({"xdg-open", url});
  return "unknown link opener " + opener;
}

}  // namespace tvx::platform
