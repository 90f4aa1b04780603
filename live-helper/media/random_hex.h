#pragma once
// Unguessable names: the media server's path secret, saved sounds' suffixes, the neural voice's
// connection and request ids.
#include <cstddef>
#include <string>

namespace tvx::live::media {

// `bytes` random bytes from the system's cryptographic generator, as lower-case hex.
std::string random_hex(size_t bytes);

}  // namespace tvx::live::media
