#include "platform/file_dialogs.h"

#include "platform/windows/shell_dialogs.h"

namespace tvx::platform {

std::optional<std::string> save_file_dialog(const std::string& title, const std::string& proposed) {
  return win::show_file_dialog(win::DialogKind::Save, title, proposed);
}

std::optional<std::string> open_file_dialog(const std::string& title) {
  return win::show_file_dialog(win::DialogKind::Open, title, {});
}

}  // namespace tvx::platform
