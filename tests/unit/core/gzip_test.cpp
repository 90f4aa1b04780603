/*
 * Round-trips text through the gzip packer and the capped unpacker, then feeds the unpacker
 * oversized, cut and foreign input. Every row checks the result, the output or error text, and
 * that the output stays within the cap.
 */
#include "core/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace tvx {
namespace {

// `in` with a zlib header instead of gzip's (what some servers send for "deflate").
std::string zlib_bytes(const std::string& in) {
  // compress reads size as the room available and overwrites it with the bytes written, which is
  // why out is shrunk afterwards.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(size);
  return out;
}

TEST(Gzip, UnpacksWithinItsCapAndRefusesTheRest) {
  const std::string text = "a webcast payload, said twice: a webcast payload";
  const std::string bomb = gzip_bytes(std::string(64u << 20, 'A'));  // 64 MiB in about 64 KiB
  const std::string packed = gzip_bytes(text);
  std::string long_text;
  // Over 200,000 characters of varied numbers, so half of the packed bytes still unpack to a lot
  // before the input stops.
  for (int i = 0; long_text.size() < 200000; ++i) long_text += std::to_string(i * 7919) + ",";
  const std::string long_packed = gzip_bytes(long_text);
  struct Case {
    const char* name;
    std::string in;
    size_t cap;
    bool ok;
    // The expected output when ok is true, otherwise the expected error.
    std::string out_or_error;
  } cases[] = {
      {"round trip", packed, 1024, true, text},
      {"exactly the cap", packed, text.size(), true, text},
      {"one byte over the cap", packed, text.size() - 1, false, "inflated payload too large"},
      {"empty input packed", gzip_bytes(""), 16, true, ""},
      {"zlib header", zlib_bytes(text), 1024, true, text},
      {"bomb", bomb, 4u << 20, false, "inflated payload too large"},
      // Refused, whatever zlib makes of where the input stops ("" below: any reason).
      {"truncated", packed.substr(0, packed.size() / 2), 1024, false, ""},
      {"truncated after much output", long_packed.substr(0, long_packed.size() / 2), 1u << 20, false, ""},
      {"nothing at all", "", 1024, false, ""},
      {"not gzip", "plain text, no header", 1024, false, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so stale content shows: the packed empty input must leave "" here, not
    // "left over".
    std::string out = "left over";
    std::string error;
    const bool ok = gunzip_capped(c.in, c.cap, &out, &error);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) EXPECT_EQ(out, c.out_or_error) << c.name;
    else if (!c.out_or_error.empty()) EXPECT_EQ(error, c.out_or_error) << c.name;
    else EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_LE(out.size(), c.cap) << c.name;  // never more than the cap, even on refusal
  }
}

TEST(Gzip, PacksAsGzip) {
  const std::string packed = gzip_bytes("x");
  // The fixed 10-byte header and 8-byte trailer of gzip alone make 18 bytes.
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  // Where char is signed, 0x8b would read as -117 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
}

}  // namespace
}  // namespace tvx
