#pragma once
// Pure checks and clean-ups of the game manager: no I/O, tested with tables of cases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::games {

// Removes leading and trailing Unicode white space.
std::string trim_ws(std::string_view text);

// True when U+0000-001F or U+007F-009F occurs (invalid UTF-8 bytes are not control
// characters).
bool has_control_char(std::string_view text);

// The game name rule: a product name that passes can safely become one path component.
bool check_game_name(std::string_view product_name);

// A registry path value reduced to the bare path: quotes and a trailing ",<icon index>" go.
std::string clean_path_value(std::string_view value);

// The games folder to use: nothing when `folder` is refused; the default when it is absent or
// blank; else the trimmed folder.
std::optional<std::string> resolve_games_folder(const std::optional<std::string>& folder,
                                                const std::string& default_folder);

// Where an install goes: the game's present folder when it is usable, else the games folder
// joined with the trimmed product name.
std::string install_folder(const std::optional<std::string>& present_dir,
                           const std::string& games_folder, std::string_view product_name);

// The launch token rule.
bool check_launch_token(std::string_view token);

// "<gameId>-<version>-setup.exe" with every character outside the allowed sets replaced.
std::string installer_file_name(std::string_view game_id, std::string_view version);

// The launcher's own product name, in any ASCII letter case.
bool is_launcher_name(std::string_view product_name);

std::string strip_leading_v(std::string_view version);
// The installed version (leading "v" removed) differs from the latest release.
bool is_outdated(const std::optional<std::string>& installed,
                 const std::optional<std::string>& remote);

std::string ascii_lower(std::string_view text);

// The disk that holds `folder`: among mount points that contain it (letter case ignored),
// the longest, the later one between equals. Nothing when none matches.
std::optional<size_t> pick_disk(std::string_view folder, const std::vector<std::string>& mounts);

// A catalogue `exe` joined to the game folder (an absolute `exe` stands alone).
std::string join_exe(std::string_view dir, std::string_view exe);

// Room a download needs on one volume: `need` bytes at `where`, on `volume` with `free` bytes.
struct SpaceNeed {
  std::string where;
  uint64_t volume = 0;
  uint64_t free = 0;
  uint64_t need = 0;
};
// The first volume where the needs on it add up to more than it has free, with their sum.
std::optional<SpaceNeed> space_shortfall(const std::vector<SpaceNeed>& needs);
// A byte count for people: "850 KB", "12.5 MB", "1.2 GB" (decimal units, as disks are sold).
std::string size_text(uint64_t bytes);

// Whether a registry icon value can name the game's executable by its name alone.
bool has_exe_suffix(std::string_view path);
// The first bytes of a file are a Windows program's (an MZ header pointing at a PE header).
bool looks_like_windows_program(std::string_view head);
// Whether a download address names a Windows program (its path, before any query, ends in ".exe").
bool names_windows_program(std::string_view url);

}  // namespace tvx::games
