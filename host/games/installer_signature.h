#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::games {

// Checks installer bytes against the game public key and the release's signature (both the
// Base64 of a Minisign file). Nothing on success, else the text the install fails with.
// The fixed formats are checked for length and alphabet before any cryptography runs.
std::optional<std::string> verify_installer(std::string_view installer, std::string_view pubkey,
                                            std::string_view signature);

// The first `want` lines of a Minisign key or signature file: lines end at a line feed, a
// carriage return before it is dropped.
std::vector<std::string_view> minisign_lines(std::string_view text, size_t want);

// Standard Base64 with padding; surrounding white space ignored. Nothing when malformed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tvx::games
