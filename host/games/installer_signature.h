#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

namespace tvx::games {

// Checks installer bytes against the game public key and the release's signature (both the
// Base64 of a Minisign file). Nothing on success, else the text the install fails with.
// The fixed formats are checked for length and alphabet before any cryptography runs.
std::optional<std::string> verify_installer(std::string_view installer, std::string_view pubkey,
                                            std::string_view signature);

// The first `want` lines of a Minisign key or signature file: lines end at a line feed, a
// carriage return before it is dropped.
std::vector<std::string_view> minisign_lines(std::string_view text, size_t want);

// The same check for bytes that arrive in pieces: the key and signature are read first, the
// bytes are fed as they come. The prehashed form ("ED") hashes them as they pass; the legacy
// form ("Ed") signs the whole file, so it is checked at the end over the whole file (which
// the caller passes from a mapping, not the heap).
class InstallerVerifier {
 public:
  // The verifier, or the text the install fails with (bad key or signature).
  static std::variant<std::unique_ptr<InstallerVerifier>, std::string> start(
      std::string_view pubkey, std::string_view signature);
  ~InstallerVerifier();
  InstallerVerifier(const InstallerVerifier&) = delete;
  InstallerVerifier& operator=(const InstallerVerifier&) = delete;

  void update(std::string_view bytes);
  // Whether finish() needs the whole file (the legacy form).
  bool needs_whole_file() const;
  // Nothing when the signature holds; `whole` is only read for the legacy form.
  std::optional<std::string> finish(std::string_view whole = {});

  struct State;

 private:
  explicit InstallerVerifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Standard Base64 with padding; surrounding white space ignored. Nothing when malformed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tvx::games
