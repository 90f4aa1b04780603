#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::platform {

// Creates `folder` (with its parents) for this user only. The system temporary folder is
// shared, so a folder of that name that another user owns, or a symbolic link in its place,
// is not used: the later write then fails.
void make_private_folder(const std::filesystem::path& folder);

// Creates or truncates `file` (never following a symbolic link), writes `content` and makes
// it executable by this user. Returns the system's error text on failure.
std::optional<std::string> write_executable(const std::filesystem::path& file,
                                            std::string_view content);

}  // namespace tvx::platform
