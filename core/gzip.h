#pragma once
// gzip with zlib: packing (the devserver's stand-ins) and capped unpacking of what arrives from
// outside (the live helper's TikTok client), so a small bomb cannot inflate without bound. Its
// own library, tvx_gzip, for the programs that need zlib.
#include <cstddef>
#include <string>
#include <string_view>

namespace tvx {

// `in` as one gzip member (fastest level).
std::string gzip_bytes(std::string_view in);
// Inflates a gzip (or zlib) stream; refuses output beyond `cap` bytes and input that ends
// before the stream does.
bool gunzip_capped(std::string_view in, size_t cap, std::string* out, std::string* error);

}  // namespace tvx
