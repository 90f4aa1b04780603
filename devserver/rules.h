#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Pure checks of what clients send; no I/O, tested with tables of cases.
namespace tvx::dev::rules {

std::string trim(std::string_view s);
size_t utf8_length(std::string_view s);  // code points; invalid UTF-8 counts bytes

bool username(std::string_view s);  // 3-24 of A-Z a-z 0-9 _ .
bool email(std::string_view s);     // x@y.z without white space or a second @, at most 254
bool password(std::string_view s);  // 8-128 characters
// Trimmed, leading at signs removed, then 2-24 of A-Z a-z 0-9 _ . ; nullopt when refused.
std::optional<std::string> tiktok(std::string_view s);
bool roblox(std::string_view s);     // 3-20 of A-Z a-z 0-9 _
bool hwid(std::string_view s);       // 64 lower-case hex digits
bool game_id(std::string_view s);    // 2-64 of a-z 0-9 -
bool product_name(std::string_view s);  // installer's registered name (folder-safe)
bool exe_name(std::string_view s);
bool version(std::string_view s);    // 1-32 of 0-9 A-Z a-z . + - , starting with a digit or v
bool launch_token(std::string_view s);  // 1-4096 of A-Z a-z 0-9 - _ .
bool reset_code(std::string_view s);    // exactly six digits
// RFC 7636 S256: the verifier's SHA-256, URL-safe Base64 without padding, equals the challenge.
bool pkce_s256(std::string_view verifier, std::string_view challenge);
bool pkce_text(std::string_view s);  // 43-128 of the unreserved characters

// An uploaded picture whose header reads as the declared type ("image/png", "image/jpeg",
// "image/webp"): the file name extension and the dimensions (1 to kMaxImageSide each).
// Nothing when the header is not of that type or does not read through (a PNG's IHDR and
// its check sum, a JPEG's frame header, a WebP's RIFF length and its frame header).
struct ImageInfo {
  std::string ext;
  uint32_t width = 0;
  uint32_t height = 0;
};
inline constexpr uint32_t kMaxImageSide = 8192;
std::optional<ImageInfo> image_info(std::string_view type, std::string_view bytes);

}  // namespace tvx::dev::rules
