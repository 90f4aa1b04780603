#include "platform/shortcuts.h"

#include "platform/known_folders.h"

namespace tvx::platform {

std::vector<std::filesystem::path> shortcut_folders() {
  auto k = known_folders();
  std::vector<std::filesystem::path> out;
  for (const auto& folder : {k.desktop, k.start_menu})
    if (folder) out.push_back(*folder);
  return out;
}

std::string shortcut_file_name(std::string_view product) { return std::string(product) + ".desktop"; }

}  // namespace tvx::platform
