#pragma once
// zenity, the desktop's dialog tool, for the dialogs the shell does not own (Linux only).
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform::linux_detail {

// Runs `zenity args...` and returns the path it printed; nothing on cancel or when it is missing.
std::optional<std::string> zenity_path(std::vector<std::string> args);

}  // namespace tvx::platform::linux_detail
