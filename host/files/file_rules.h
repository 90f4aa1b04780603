#pragma once
// Pure rules of the local-file commands: picture links, download names, backup names.
#include <cstddef>
#include <string>
#include <string_view>

namespace tvx::files {

// Characters that cannot be in a file name on the users' systems become "_", white space and
// dots are trimmed from both ends, at most 120 characters stay; nothing left gives "image".
std::string clean_name(std::string_view name);

// Whether `url` is a picture in the publisher's gallery storage: the media origin followed by
// "/kx-media/gallery/", at most 600 bytes, nothing that could step out of that path or hide
// another host (dot segments, backslashes, '@', white space, control characters).
bool accepted_picture_url(std::string_view url, std::string_view media_origin);

// The cleaned stem of a wanted name (without its last extension; "image" when there is none).
std::string download_stem(std::string_view name);
// The lower-cased extension of the URL's file when it is a picture type we keep, else "jpg".
std::string download_extension(std::string_view url);
// "stem.ext" for n = 1, "stem (n).ext" after that.
std::string numbered_name(const std::string& stem, const std::string& ext, int n);

// The name a file the pages hand over (a preset export) is saved under: the suggestion's last
// path component cleaned as clean_name does ("download" when nothing of it is left), its stem
// cut to kMaxNameBytes, its extension kept when it is 1-10 letters or digits; for n > 1
// "stem (n).ext", the free name to try when an earlier file holds the plain one.
std::string page_download_name(std::string_view suggested, int n);

// The proposed backup file name: ASCII letters, digits, '-', '_' and '.', at most 80 of them;
// "TORVEX-backup.json" when nothing is left.
std::string clean_backup_name(std::string_view name);

bool valid_utf8(std::string_view text);

// Cuts valid UTF-8 to at most `max_bytes` without splitting a character (file systems limit
// names in bytes: 120 Thai characters are 360 of them).
std::string limit_bytes(const std::string& text, size_t max_bytes);
inline constexpr size_t kMaxNameBytes = 200;

inline constexpr size_t kMaxDownloadItems = 500;
inline constexpr size_t kMaxBackupBytes = 8 * 1024 * 1024;

}  // namespace tvx::files
