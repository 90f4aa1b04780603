#include "platform/folder_picker.h"

#include "platform/linux/zenity.h"

#include <fstream>
#include <map>
#include <mutex>

namespace tvx::platform {

std::optional<std::string> pick_folder_dialog(const std::string& title) {
  return linux_detail::zenity_path({"--file-selection", "--directory", "--title=" + title});
}

std::optional<std::string> pick_folder_scripted(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, size_t> next_line;
  std::lock_guard lock(mutex);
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
