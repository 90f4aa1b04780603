#include "live-helper/media/random_hex.h"

#include <openssl/rand.h>

#include <random>

namespace tvx::live::media {

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    // OpenSSL's generator failed to seed: the kernel's is the same source.
    std::random_device rd;
    for (auto& c : raw) c = static_cast<char>(rd());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

}  // namespace tvx::live::media
