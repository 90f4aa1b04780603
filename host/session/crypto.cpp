/*
 * Wraps libsodium's hashing, encoding and random generator in functions that carry raw bytes in
 * std::string.
 */
#include "host/session/crypto.h"

#include <sodium.h>

namespace tvx {

bool crypto_ready() {
  // sodium_init gives 0 on the first start, 1 when already started and -1 on failure; the static
  // runs it once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string sha256_raw(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

std::string sha256_hex(std::string_view data) {
  std::string raw = sha256_raw(data);
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; pop_back leaves
  // 64.
  std::string hex(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

std::string base64url_nopad(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  // The encoded length counts the terminating zero; cutting there turns 32 bytes into 43
  // characters.
  out.resize(out.find('\0'));
  return out;
}

std::optional<std::string> random_bytes(size_t count) {
  if (!crypto_ready()) return std::nullopt;
  std::string out(count, '\0');
  randombytes_buf(out.data(), count);
  return out;
}

}  // namespace tvx
