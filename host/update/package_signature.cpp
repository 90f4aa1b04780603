/*
 * Hashes a package piece by piece and checks the digest against a Minisign key and signature. The
 * caller feeds PackageHash, takes the 64 bytes from finish() and hands them to
 * verify_package_hash. That function unwraps the outer Base64, checks the layout of key and
 * signature, compares key ids, and then verifies two signatures: one over the digest, one over the
 * first signature plus the trusted comment.
 */
#include "host/update/package_signature.h"

#include <sodium.h>

#include <vector>

#include "host/games/installer_signature.h"

namespace tvx::update {
namespace {

constexpr size_t kKeyIdLen = 8;
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

struct PackageHash::State {
  crypto_generichash_state st;
};

PackageHash::PackageHash() : state_(std::make_unique<State>()) {
  if (sodium_init() < 0) return;
  // No key and the full 64-byte output: the prehashed Minisign form signs exactly this digest, so
  // other parameters would make genuine packages fail.
  crypto_generichash_init(&state_->st, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
PackageHash::~PackageHash() = default;

void PackageHash::update(std::string_view piece) {
  crypto_generichash_update(&state_->st, reinterpret_cast<const unsigned char*>(piece.data()),
                            piece.size());
}

std::string PackageHash::finish() {
  std::string out(crypto_generichash_BYTES_MAX, '\0');
  // Finalizing ends the hash state, so call finish() once, after the last update().
  crypto_generichash_final(&state_->st, reinterpret_cast<unsigned char*>(out.data()), out.size());
  return out;
}

std::optional<std::string> verify_package_hash(std::string_view hash, std::string_view pubkey,
                                               std::string_view signature) {
  auto key_text = games::decode_base64(pubkey);
  auto key_lines = key_text ? games::minisign_lines(*key_text, 2) : std::vector<std::string_view>{};
  auto key = key_lines.size() == 2 ? games::decode_base64(key_lines[1]) : std::optional<std::string>();
  // Two algorithm letters, 8 bytes of key id and the 32-byte Ed25519 key: 42 bytes in all. The
  // offsets used further down rely on this exact size.
  if (!key || key->size() != 2 + kKeyIdLen + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' ||
      ((*key)[1] != 'd' && (*key)[1] != 'D'))
    return std::string("the update public key is invalid");

  const std::string bad_signature = "the package signature is invalid";
  auto sig_text = games::decode_base64(signature);
  if (!sig_text) return bad_signature;
  auto lines = games::minisign_lines(*sig_text, 4);
  if (lines.size() < 4) return bad_signature;
  auto sig = games::decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + kKeyIdLen + crypto_sign_BYTES || (*sig)[0] != 'E' ||
      ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return bad_signature;
  if ((*sig)[1] != 'D')
    return std::string("the package signature must use the prehashed form (minisign -S)");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return bad_signature;
  auto global = games::decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return bad_signature;
  if (hash.size() != crypto_generichash_BYTES_MAX || sodium_init() < 0) return bad_signature;

  const std::string mismatch = "signature verification failed: the package is damaged or not genuine";
  // Compared before any cryptography so that a package signed with a different key gets its own
  // message instead of the general mismatch.
  if (sig->compare(2, kKeyIdLen, *key, 2, kKeyIdLen) != 0)
    return std::string("signature verification failed: the package is signed by another key");
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data()) + 2 + kKeyIdLen;
  const auto* ed_sig = reinterpret_cast<const unsigned char*>(sig->data()) + 2 + kKeyIdLen;
  if (crypto_sign_verify_detached(ed_sig, reinterpret_cast<const unsigned char*>(hash.data()),
                                  hash.size(), pk) != 0)
    return mismatch;
  // The second signature covers the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix.
  std::string global_message(reinterpret_cast<const char*>(ed_sig), crypto_sign_BYTES);
  global_message.append(lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), pk) != 0)
    return mismatch;
  return std::nullopt;
}

}  // namespace tvx::update
