#include <fstream>
#include <map>
#include <mutex>

#include "platform/folder_picker.h"

namespace tvx::platform {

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
