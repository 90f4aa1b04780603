/*
 * Judges text fields and uploaded pictures by their bytes alone, with no shared state. The text
 * rules combine a length limit with a character class, and lengths are in bytes except where code
 * points are counted. Pictures go to the parser of their declared type, which reads the dimensions
 * from the header without decoding any pixels.
 */
#include "devserver/rules.h"

#include <zlib.h>

#include <sodium.h>

#include "devserver/util.h"

namespace tvx::dev::rules {
namespace {

// An empty string passes, so callers have to check the length themselves.
bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
// Plain ranges do not depend on the locale, and bytes above 0x7F fail whether char is signed or
// not.
bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool name_char(char c) { return alnum(c) || c == '_' || c == '.'; }
bool roblox_char(char c) { return alnum(c) || c == '_'; }
bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool token_char(char c) { return alnum(c) || c == '-' || c == '_' || c == '.'; }
bool unreserved(char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Counts the bytes that are not of the form 10xxxxxx, the continuation bytes. A Thai letter such
// as E0 B8 81 counts once.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool username(std::string_view s) { return s.size() >= 3 && s.size() <= 24 && all_of(s, name_char); }

bool email(std::string_view s) {
  if (s.size() > 254) return false;
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  auto domain = s.substr(at + 1);
  for (char c : s)
    if (space(c)) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  // "one or more, a dot, one or more" after the at sign: some dot with text on both sides.
  for (size_t i = 1; i + 1 < domain.size(); ++i)
    if (domain[i] == '.') return true;
  return false;
}

// 128 characters of four bytes make 512 bytes, so valid UTF-8 never meets the byte limit. It
// bounds input made of continuation bytes, which add nothing to the character count.
bool password(std::string_view s) {
  size_t n = utf8_length(s);
  return n >= 8 && n <= 128 && s.size() <= 512;
}

// Trims twice because white space may follow the at signs: " @@ name " becomes "@@ name", then "
// name", then "name". A lone "@" ends up empty and is refused.
std::optional<std::string> tiktok(std::string_view raw) {
  std::string s = trim(raw);
  size_t i = 0;
  while (i < s.size() && s[i] == '@') ++i;
  s = trim(s.substr(i));
  if (s.size() < 2 || s.size() > 24 || !all_of(s, name_char)) return std::nullopt;
  return s;
}

bool roblox(std::string_view s) { return s.size() >= 3 && s.size() <= 20 && all_of(s, roblox_char); }

bool hwid(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool game_id(std::string_view s) { return s.size() >= 2 && s.size() <= 64 && all_of(s, id_char); }

bool product_name(std::string_view raw) {
  std::string s = trim(raw);
  // "." would name the games folder itself.
  if (s.empty() || s == "." || s.size() > 80 || s.find("..") != std::string::npos) return false;
  // The unsigned type matters: as negative chars, the bytes of Thai text would fall below 0x20 and
  // be refused.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  // C1 control characters U+0080..U+009F are encoded as C2 80..C2 9F.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return false;
  // The checks ran on the trimmed copy, so a name with outer white space is refused here rather
  // than silently changed.
  return s == raw;
}

bool exe_name(std::string_view s) { return product_name(s) && s.size() <= 64; }

// The first character may be a small v but not a capital one: "v1.2" passes and "V1.2" does not.
bool version(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  if (!((s[0] >= '0' && s[0] <= '9') || s[0] == 'v')) return false;
  for (char c : s)
    if (!(alnum(c) || c == '.' || c == '+' || c == '-')) return false;
  return true;
}

bool launch_token(std::string_view s) {
  return !s.empty() && s.size() <= 4096 && all_of(s, token_char);
}

bool reset_code(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool pkce_text(std::string_view s) {
  return s.size() >= 43 && s.size() <= 128 && all_of(s, unreserved);
}

// A SHA-256 hash is 32 bytes, which makes 43 characters of Base64 without padding, hence the fixed
// challenge length.
bool pkce_s256(std::string_view verifier, std::string_view challenge) {
  if (!pkce_text(verifier) || challenge.size() != 43) return false;
  std::string expect = base64url(sha256(verifier));
  // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
  // sides. Its running time does not depend on where they differ.
  return expect.size() == challenge.size() &&
         sodium_memcmp(expect.data(), challenge.data(), expect.size()) == 0;
}

namespace {

// The byte readers here check no bounds; each parser must prove the length before it calls them.
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | static_cast<unsigned char>(b[at + 3]);
}
uint32_t be16(std::string_view b, size_t at) {
  return (uint32_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]);
}
// Starts at the highest byte and shifts down: bytes 34 12 with n = 2 give 0x1234. At most 4 bytes
// fit the result.
uint32_t le(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool side_ok(uint32_t w, uint32_t h) {
  return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide;
}

std::optional<ImageInfo> png(std::string_view b) {
  // Signature, then the IHDR chunk: length 13, type, width, height, depth, colour type,
  // compression, filter, interlace, CRC over type and data.
  if (b.size() < 8 + 25 + 12 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return {};
  // The chunk length sits at offset 8, the type at 12 and the data from 16 on.
  if (be32(b, 8) != 13 || b.substr(12, 4) != "IHDR") return {};
  uint32_t w = be32(b, 16), h = be32(b, 20);
  unsigned depth = static_cast<unsigned char>(b[24]), colour = static_cast<unsigned char>(b[25]);
  // Each colour type allows its own bit depths; a palette image (3) with depth 16 is refused, for
  // example.
  bool depth_ok = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                  (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                  ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
  if (!depth_ok || b[26] != 0 || b[27] != 0 || static_cast<unsigned char>(b[28]) > 1) return {};
  // The sum covers 4 type bytes and 13 data bytes, offsets 12 to 28, so the stored value follows
  // at 29.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(b.data() + 12), 17);
  if (crc != be32(b, 29)) return {};
  // The last chunk is IEND: the file was not cut off.
  if (b.substr(b.size() - 12) != std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12)) return {};
  if (!side_ok(w, h)) return {};
  return ImageInfo{"png", w, h};
}

std::optional<ImageInfo> jpeg(std::string_view b) {
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
    return {};
  size_t at = 2;
  // Walk the marker segments up to the frame header (SOFn) that holds the dimensions.
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return {};
    unsigned marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x01 ||
        (marker >= 0xD0 && marker <= 0xD7))
      return {};  // image data or the end before any frame header
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 puts
    // the next marker at 2 + 2 + 16 = 20.
    uint32_t len = be16(b, at + 2);
    if (len < 2 || at + 2 + len > b.size()) return {};
    // C4, C8 and CC lie inside the SOF range but are not frame headers.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (len < 8) return {};
      uint32_t h = be16(b, at + 5), w = be16(b, at + 7);
      if (!side_ok(w, h)) return {};
      return ImageInfo{"jpg", w, h};
    }
    at += 2 + len;
  }
  return {};
}

// The first chunk's data begins at offset 20, and the 30-byte minimum covers every fixed offset
// read below.
std::optional<ImageInfo> webp(std::string_view b) {
  if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return {};
  // The RIFF length leaves out the first 8 bytes. Held in 64 bits, the sum cannot wrap around for
  // a length near 4 GiB.
  uint64_t riff = le(b, 4, 4);
  if (riff + 8 != b.size()) return {};
  std::string_view chunk = b.substr(12, 4);
  uint32_t chunk_len = le(b, 16, 4);
  if (uint64_t{chunk_len} + 20 > b.size()) return {};
  uint32_t w = 0, h = 0;
  if (chunk == "VP8 ") {
    // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
    if (chunk_len < 10 || b.substr(23, 3) != "\x9d\x01\x2a") return {};
    if (static_cast<unsigned char>(b[20]) & 1) return {};  // must be a key frame
    // The upper two bits of each field are a scaling hint, not part of the size.
    w = le(b, 26, 2) & 0x3FFF;
    h = le(b, 28, 2) & 0x3FFF;
  } else if (chunk == "VP8L") {
    if (chunk_len < 5 || static_cast<unsigned char>(b[20]) != 0x2F) return {};
    uint32_t bits = le(b, 21, 4);
    // Sides are stored less one, so 799 means 800 pixels; the height takes the next 14 bits.
    w = (bits & 0x3FFF) + 1;
    h = ((bits >> 14) & 0x3FFF) + 1;
    if ((bits >> 29) != 0) return {};  // version must be 0
  } else if (chunk == "VP8X") {
    if (chunk_len < 10) return {};
    w = le(b, 24, 3) + 1;
    h = le(b, 27, 3) + 1;
  } else {
    return {};
  }
  if (!side_ok(w, h)) return {};
  return ImageInfo{"webp", w, h};
}

}  // namespace

// The type must match exactly, and no other format is tried: JPEG bytes declared as "image/png"
// give nothing.
std::optional<ImageInfo> image_info(std::string_view type, std::string_view bytes) {
  if (type == "image/png") return png(bytes);
  if (type == "image/jpeg") return jpeg(bytes);
  if (type == "image/webp") return webp(bytes);
  return {};
}

}  // namespace tvx::dev::rules
