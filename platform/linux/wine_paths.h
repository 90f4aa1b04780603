#pragma once
// Paths between this machine and the Windows programs in a Wine prefix, through the prefix's
// drive links (dosdevices/c: -> ../drive_c, z: -> /). Pure: the links are read by the caller.
// Linux only; not part of the platform API.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform::linux_detail {

struct DriveLink {
  char letter = 'c';   // lower case
  std::string target;  // absolute, without a trailing slash but for "/"
};

// "X:\dir\file" (or with forward slashes) through the drive links; nothing for other forms
// (UNC, relative, a drive the prefix does not have).
std::optional<std::string> native_from_windows(const std::vector<DriveLink>& drives,
                                               std::string_view windows_path);

// An absolute path of this machine through the drive that reaches it most closely ("Z:\home\..."),
// or nothing when none reaches it or a name in it holds a character Windows cannot take.
std::optional<std::string> windows_from_native(const std::vector<DriveLink>& drives,
                                               std::string_view native_path);

// A link's target as read from dosdevices, made absolute against the dosdevices folder and
// cleaned of "." and ".." (lexically: the prefix's own links are trusted, not followed).
std::string resolve_drive_target(std::string_view dosdevices_folder, std::string_view link_target);

// The drive links of a prefix as they are on disk now.
std::vector<DriveLink> read_drive_links(const std::filesystem::path& prefix);

// A Wine process's program from its first argument (a Windows path, or a path of this machine
// when it was started so), through its prefix; nothing for a bare name.
std::optional<std::string> wine_process_program(std::string_view argv0,
                                                const std::vector<DriveLink>& drives);

// Whether an executable image is one of Wine's own loaders (every Wine process runs one).
bool is_wine_loader(std::string_view exe_path);

}  // namespace tvx::platform::linux_detail
