#pragma once
#include <optional>
#include <string>

namespace tvx::platform {

// The platform's own save and open dialogs for when the shell offers none (`zenity` if
// present). Nothing when the user cancelled or no dialog could be shown. The window's own
// dialogs (WindowControl) are preferred; the scripted double is `pick_folder_scripted`.
std::optional<std::string> save_file_dialog(const std::string& title, const std::string& proposed);
std::optional<std::string> open_file_dialog(const std::string& title);

}  // namespace tvx::platform
