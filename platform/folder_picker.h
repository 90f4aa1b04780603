#pragma once
#include <optional>
#include <string>

namespace tvx::platform {

// The platform's own folder picker for when the shell offers none: `zenity` if present.
// Nothing when the user cancelled or no picker could be shown.
std::optional<std::string> pick_folder_dialog(const std::string& title);

// The test double: each call takes the next line of `file` (an empty line, or no line left,
// means cancelled).
std::optional<std::string> pick_folder_scripted(const std::string& file);

}  // namespace tvx::platform
