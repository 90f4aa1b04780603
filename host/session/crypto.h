#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// False when libsodium cannot start (no secure random source); everything below needs it.
bool crypto_ready();

std::string sha256_raw(std::string_view data);  // 32 bytes
std::string sha256_hex(std::string_view data);  // 64 lower-case hexadecimal digits
std::string base64url_nopad(std::string_view bytes);
// `count` bytes from the system's secure random source, or nothing when it is unavailable.
std::optional<std::string> random_bytes(size_t count);

}  // namespace tvx
