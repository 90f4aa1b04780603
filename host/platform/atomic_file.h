#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::platform {

// Replaces `target` with `content` through a new temporary file in the same folder (created
// exclusively, owner read/write only from the start, flushed to disk) and a rename, so a crash
// leaves either the old file or the new one and no other user can ever read the content.
// Returns the system's error text on failure.
std::optional<std::string> write_private_file_atomically(const std::filesystem::path& target,
                                                         std::string_view content);

}  // namespace tvx::platform
