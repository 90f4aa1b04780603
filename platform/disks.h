#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform {

// Mount points of the mounted file systems, in the order the system lists them.
std::vector<std::string> mount_points();

struct DiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // bytes available to this user
};
std::optional<DiskSpace> disk_space(const std::string& mount_point);

// The volume that holds `path` (or, when it does not exist yet, its nearest existing parent):
// an identifier that tells volumes apart and the bytes free on it for this user.
struct VolumeSpace {
  uint64_t volume = 0;
  uint64_t free = 0;
  std::filesystem::path probed;  // the existing folder that was asked
};
std::optional<VolumeSpace> volume_space(const std::filesystem::path& path);

// Sum of the sizes of the regular files below `folder`, depth first. Symbolic links count 0
// and are not followed; a folder that cannot be listed counts 0; `folder` is level 0 and
// folders deeper than `max_level` count 0.
uint64_t folder_size(const std::filesystem::path& folder, int max_level);

}  // namespace tvx::platform
