#include "platform/shortcuts.h"

#include "platform/portable/windows_rules.h"
#include "platform/windows/win.h"

#include <shlobj.h>

namespace tvx::platform {

std::vector<std::filesystem::path> shortcut_folders() {
  ShortcutBases bases;
  wchar_t* desktop = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &desktop)) && desktop)
    bases.desktop = win::narrow(desktop);
  CoTaskMemFree(desktop);
  bases.public_folder = win::env("PUBLIC");
  bases.app_data = win::env("APPDATA");
  bases.program_data = win::env("ProgramData");
  std::vector<std::filesystem::path> out;
  for (const auto& f : windows_shortcut_folders(bases)) out.push_back(win::to_path(f));
  return out;
}

std::string shortcut_file_name(std::string_view product) { return windows_shortcut_name(product); }

}  // namespace tvx::platform
