#pragma once
#include <filesystem>
#include <optional>

namespace tvx::platform {

// Per-user folders the launcher works in. Each is nothing when the system cannot tell.
struct KnownFolders {
  std::optional<std::filesystem::path> roaming_app_data;  // APPDATA analog: $XDG_CONFIG_HOME
  std::optional<std::filesystem::path> local_app_data;    // LOCALAPPDATA analog: $XDG_DATA_HOME
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> start_menu;  // where application launchers live
  std::optional<std::filesystem::path> runtime;     // per-user runtime folder (sockets)
  std::optional<std::filesystem::path> temp;
};

// Reads the environment afresh each call (tests change it).
KnownFolders known_folders();

// Full path of the running executable, or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace tvx::platform
