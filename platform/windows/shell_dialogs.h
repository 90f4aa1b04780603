#pragma once
// The shell's own file dialogs (IFileSaveDialog / IFileOpenDialog), shown on a thread of their
// own with its own COM apartment (not part of the platform API).
#include <optional>
#include <string>

namespace tvx::platform::win {

enum class DialogKind { Save, Open, Folder };
// Nothing when cancelled or when no dialog could be shown.
std::optional<std::string> show_file_dialog(DialogKind kind, const std::string& title,
                                            const std::string& proposed);

}  // namespace tvx::platform::win
