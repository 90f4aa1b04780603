#pragma once
#include <cstddef>
#include <cstdint>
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

// The whole content of a small file, read with plain system calls (no stream set-up: this runs
// on every server call). Nothing when it cannot be opened or read, or is longer than
// `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& file, size_t max_bytes);

// What identifies one version of a file without reading it: a file replaced by a rename gets a
// new inode, and any write or metadata change sets the change time (which no program can set
// back). Times are nanoseconds of the real-time clock.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

}  // namespace tvx::platform
