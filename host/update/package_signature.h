#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::update {

// BLAKE2b-512 over a package fed piece by piece while it downloads, so the signature check
// never needs the package in memory.
class PackageHash {
 public:
  PackageHash();
  ~PackageHash();
  void update(std::string_view piece);
  std::string finish();  // 64 bytes

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks a package's hash against the configured public key and the document's signature
// (both the Base64 of a Minisign file). Only the prehashed form ("ED", what `minisign -S`
// writes) is accepted: the legacy form signs the whole file and cannot be checked as a stream.
// Nothing on success, else the error text.
std::optional<std::string> verify_package_hash(std::string_view blake2b_hash,
                                               std::string_view pubkey,
                                               std::string_view signature);

}  // namespace tvx::update
