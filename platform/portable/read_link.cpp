#include "platform/program_folders.h"

// Windows keeps `current` as a text file instead (platform/windows/program_folders.cpp).
#ifndef _WIN32
namespace tvx::platform {
namespace fs = std::filesystem;

std::optional<fs::path> read_link(const fs::path& link) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return std::nullopt;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace tvx::platform
#endif
