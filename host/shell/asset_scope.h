#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// Maps an asset request path (percent-encoded, relative to the application data folder, e.g.
// "/live/sounds/a.mp3") to a file, only when it lies under <app_data>/live/ or
// <app_data>/sounds/. Paths with "..", empty or "." components, NUL or backslashes are refused.
// Pure: does not touch the disk (the server refuses symbolic links when it opens the file).
std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& app_data,
                                                   std::string_view request_path);

// The same check, giving the path's components below the application data folder
// ({"live", "sounds", "a.mp3"}).
std::optional<std::vector<std::string>> asset_components(std::string_view request_path);

struct AssetRead {
  int status = 404;  // 200, 403 (outside the scope, or through a symbolic link), 404
  std::string body;
  std::string mime;
};

// What both shells serve for an asset request: resolves the path, then opens it one component
// at a time without following symbolic links, so a link placed inside the scope cannot lead
// out of it. Only regular files are read.
AssetRead read_asset_file(const std::filesystem::path& app_data, std::string_view request_path);

}  // namespace tvx
