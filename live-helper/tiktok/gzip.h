#pragma once
// gzip as TikTok's push channel uses it for payloads: packing (the devserver's stand-in) and
// capped unpacking (the client). Part of tvx_webcast_proto, which both sides link.
#include <cstddef>
#include <string>
#include <string_view>

namespace tvx::webcast {

// `in` as one gzip member (fastest level).
std::string gzip_bytes(std::string_view in);
// Inflates a gzip (or zlib) stream; refuses output beyond `cap` bytes and input that ends
// before the stream does.
bool gunzip_capped(std::string_view in, size_t cap, std::string* out, std::string* error);

}  // namespace tvx::webcast
