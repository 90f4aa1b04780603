#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::dev {

std::string base64(std::string_view bytes);                  // standard alphabet, padded
std::optional<std::string> unbase64(std::string_view text);  // standard alphabet, padded
std::string base64url(std::string_view bytes);               // URL-safe, no padding
std::string random_bytes(size_t n);
std::string random_token(size_t n_bytes = 32);  // URL-safe Base64 of fresh random bytes
std::string sha256(std::string_view data);      // raw 32 bytes
std::string sha256_hex(std::string_view data);
std::string hex(std::string_view bytes);
uint32_t random_below(uint32_t bound);

int64_t now_seconds();
std::string iso_time(int64_t epoch_seconds);             // 2026-01-02T03:04:05Z
std::optional<int64_t> parse_iso_time(std::string_view);  // accepts ...Z, ±hh:mm, fractions
std::string utc_day(int64_t epoch_seconds);              // 2026-01-02

// Compares dotted numeric versions ("1.2.10" > "1.2.9"); a leading "v" is ignored.
int compare_versions(std::string_view a, std::string_view b);

// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       bool private_file = false);
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

std::string percent_decode(std::string_view text);

}  // namespace tvx::dev
