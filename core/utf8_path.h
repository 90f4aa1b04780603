#pragma once
// Paths to and from the UTF-8 text the program keeps them in (JSON, settings, the registry
// facility). A std::string given straight to std::filesystem::path is read in the system's
// narrow encoding, which is not UTF-8 on Windows; these two convert the same on every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace tvx {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string path_utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tvx
