#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace tvx {

// Maps an asset request path (percent-encoded, relative to the application data folder, e.g.
// "/live/sounds/a.mp3") to a file, only when it lies under <app_data>/live/ or
// <app_data>/sounds/. Paths with "..", empty or "." components, NUL or backslashes are refused.
// Pure: does not touch the disk (the server refuses symbolic links when it opens the file).
std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& app_data,
                                                   std::string_view request_path);

}  // namespace tvx
