#include "host/platform/folder_picker.h"

#include "host/platform/linux/spawn.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace tvx::platform {

std::optional<std::string> pick_folder_dialog(const std::string& title) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  linux_detail::SpawnOptions options;
  options.search_path = true;
  options.stdout_fd = fds[1];
  auto child = linux_detail::spawn_process(
      {"zenity", "--file-selection", "--directory", "--title=" + title}, options);
  ::close(fds[1]);
  std::string out;
  if (!child.error) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (child.error || linux_detail::wait_exit(child.pid) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> pick_folder_scripted(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, size_t> next_line;
  std::lock_guard lock(mutex);
  // The counter moves on whatever the line holds, so a blank line uses up one call and returns
  // nothing.
  size_t want = next_line[file]++;
  std::ifstream in(file);
  std::string line;
  for (size_t i = 0; std::getline(in, line); ++i) {
    if (i != want) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

}  // namespace tvx::platform
