#include "core/gzip.h"

#include <zlib.h>

#include <array>

namespace tvx {
namespace {

// zlib takes mutable pointers for its input though it never writes through them.
Bytef* input_bytes(std::string_view in) { return reinterpret_cast<Bytef*>(const_cast<char*>(in.data())); }

}  // namespace

std::string gzip_bytes(std::string_view in) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
  zs.next_in = input_bytes(in);
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

bool gunzip_capped(std::string_view in, size_t cap, std::string* out, std::string* error) {
  out->clear();
  z_stream zs{};
  // 32 + MAX_WBITS: accept a gzip or a zlib header.
  if (inflateInit2(&zs, 32 + MAX_WBITS) != Z_OK) {
    *error = "inflate init";
    return false;
  }
  zs.next_in = input_bytes(in);
  zs.avail_in = static_cast<uInt>(in.size());
  std::array<char, 16384> chunk;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      *error = "bad gzip";
      return false;
    }
    size_t got = chunk.size() - zs.avail_out;
    if (out->size() + got > cap) {
      inflateEnd(&zs);
      *error = "inflated payload too large";
      return false;
    }
    out->append(chunk.data(), got);
    if (rc == Z_OK && got == 0 && zs.avail_in == 0) {  // input ended before the stream did
      inflateEnd(&zs);
      *error = "truncated gzip";
      return false;
    }
  }
  inflateEnd(&zs);
  return true;
}

}  // namespace tvx
