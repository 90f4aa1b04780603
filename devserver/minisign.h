#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tvx::dev {

// The server's own Minisign signing key (Ed25519), kept private in the data folder.
struct SigningKey {
  std::string key_id;  // 8 bytes
  std::string secret;  // libsodium Ed25519 secret key, 64 bytes
  std::string public_key;  // 32 bytes

  // Two-line public key file text, as `minisign -G` writes it.
  std::string public_key_file() const;
  // Base64 of public_key_file(): the form the launcher's configuration and the catalogue carry.
  std::string public_key_base64() const;
};

// Loads DIR/minisign.key, creating it (mode 0600) on first use.
std::optional<SigningKey> load_or_create_signing_key(const std::filesystem::path& file,
                                                     std::string* error);

// Signs a file the way `minisign -S -H` does: algorithm "ED" over the BLAKE2b-512 hash of the
// file, then the global signature over the signature and the trusted comment. Answers the
// four-line signature file text.
std::optional<std::string> sign_file(const SigningKey& key, const std::filesystem::path& file,
                                     const std::string& trusted_comment, std::string* error);

}  // namespace tvx::dev
