#include "platform/folder_picker.h"

#include "platform/windows/shell_dialogs.h"

namespace tvx::platform {

std::optional<std::string> pick_folder_dialog(const std::string& title) {
  return win::show_file_dialog(win::DialogKind::Folder, title, {});
}

}  // namespace tvx::platform
