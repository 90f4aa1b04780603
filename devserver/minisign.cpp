/*
 * Keeps an Ed25519 key pair on disk and writes public keys and file signatures as minisign text.
 * The key file holds just the id and the seed, and each load derives the pair from them again. A
 * signature comes from two passes: one over the file's hash, one over that signature joined with
 * the trusted comment. Failures answer nullopt and fill the error text if the caller passed a
 * pointer.
 */
#include "devserver/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "devserver/util.h"

namespace tvx::dev {
namespace {

// Needs at least 8 bytes, since the length is not checked. Byte 0 is the lowest: 01 followed by
// seven zero bytes prints as 0000000000000001.
std::string key_id_text(const std::string& key_id) {
  // minisign prints the key id as the little-endian 64-bit number in upper-case hex.
  unsigned long long v = 0;
  // The inner cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the
  // higher bytes.
  for (size_t i = 0; i < 8; ++i)
    v |= static_cast<unsigned long long>(static_cast<unsigned char>(key_id[i])) << (8 * i);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", v);
  return buf;
}

}  // namespace

std::string SigningKey::public_key_file() const {
  return "untrusted comment: minisign public key " + key_id_text(key_id) + "\n" +
         base64("Ed" + key_id + public_key) + "\n";
}

std::string SigningKey::public_key_base64() const { return base64(public_key_file()); }

std::optional<SigningKey> load_or_create_signing_key(const std::filesystem::path& file,
                                                     std::string* error) {
  // File layout: one line "tvx-minisign-1 <b64 key id> <b64 seed>".
  if (auto text = read_whole_file(file)) {
    char tag[32], id64[64], seed64[128];
    // Each width is one less than its array, leaving room for the terminating NUL.
    if (std::sscanf(text->c_str(), "%31s %63s %127s", tag, id64, seed64) == 3 &&
        std::string(tag) == "tvx-minisign-1") {
      auto id = unbase64(id64);
      auto seed = unbase64(seed64);
      // The key derivation takes a bare pointer and reads a full seed from it, so the length must
      // be right first.
      if (id && seed && id->size() == 8 && seed->size() == crypto_sign_SEEDBYTES) {
        SigningKey key;
        key.key_id = *id;
        key.secret.assign(crypto_sign_SECRETKEYBYTES, '\0');
        key.public_key.assign(crypto_sign_PUBLICKEYBYTES, '\0');
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(key.public_key.data()),
                                 reinterpret_cast<unsigned char*>(key.secret.data()),
                                 reinterpret_cast<const unsigned char*>(seed->data()));
        return key;
      }
    }
    // A damaged file is reported and kept: a new key would not match public keys already handed
    // out.
    if (error) *error = "the signing key file " + file.string() + " is damaged";
    return std::nullopt;
  }
  std::string seed = random_bytes(crypto_sign_SEEDBYTES);
  std::string id = random_bytes(8);
  std::string line = "tvx-minisign-1 " + base64(id) + " " + base64(seed) + "\n";
  if (!write_file_atomic(file, line, true)) {
    if (error) *error = "cannot write " + file.string();
    return std::nullopt;
  }
  // The second call finds the new file and takes the branch above, so fresh and stored keys are
  // built by the same code.
  return load_or_create_signing_key(file, error);
}

std::optional<std::string> sign_file(const SigningKey& key, const std::filesystem::path& file,
                                     const std::string& trusted_comment, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = in.gcount();
    // The last, short read puts the stream in a failed state but still delivers bytes, so the
    // count decides, not the state.
    if (n > 0)
      crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(n));
  }
  if (in.bad()) {
    if (error) *error = "read error on " + file.string();
    return std::nullopt;
  }
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&st, digest, sizeof digest);

  const auto* sk = reinterpret_cast<const unsigned char*>(key.secret.data());
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
  std::string sig_bytes(reinterpret_cast<char*>(sig), sizeof sig);

  std::string comment = trusted_comment;
  // Line breaks would split the four-line format. They are replaced before signing so that the
  // signed comment equals the written one.
  for (char& c : comment)
    if (c == '\n' || c == '\r') c = ' ';
  std::string global_msg = sig_bytes + comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                       global_msg.size(), sk);

  return "untrusted comment: signature from torvex-devserver secret key\n" +
         base64("ED" + key.key_id + sig_bytes) + "\ntrusted comment: " + comment + "\n" +
         base64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
}

}  // namespace tvx::dev
