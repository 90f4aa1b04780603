#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tvx::games {

// Checks installer bytes against the game public key and the release's signature (both the
// Base64 of a Minisign file). Nothing on success, else the text the install fails with.
// The fixed formats are checked for length and alphabet before any cryptography runs.
std::optional<std::string> verify_installer(std::string_view installer, std::string_view pubkey,
                                            std::string_view signature);

// Standard Base64 with padding; surrounding white space ignored. Nothing when malformed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tvx::games
