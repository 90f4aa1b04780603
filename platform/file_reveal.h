#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tvx::platform {

// Shows a path in the desktop's file manager: an existing file with its folder opened and the
// file selected, anything else as a folder. Returns the error text when no file manager could
// be started; never waits for the file manager window.
std::optional<std::string> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace tvx::platform
