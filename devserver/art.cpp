/*
 * Builds PNG files in memory. generated_png hashes its seed into two colours and four circles,
 * computes each pixel in floating point and hands the packed RGB bytes to encode_png, which
 * compresses the rows with zlib and wraps them in PNG chunks. The result depends on the arguments
 * alone, so the same seed and size give the same picture again.
 */
#include "devserver/art.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvx::dev {
namespace {

// PNG stores integers with the most significant byte first: 640 becomes the bytes 00 00 02 80.
void put_u32(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 24) & 255);
  out += static_cast<char>((v >> 16) & 255);
  out += static_cast<char>((v >> 8) & 255);
  out += static_cast<char>(v & 255);
}

// The length counts the data only, while the CRC covers the four type letters as well, so the two
// are joined before hashing.
void chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put_u32(out, static_cast<uint32_t>(crc));
}

uint32_t fnv(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

struct Rgb {
  double r, g, b;
};

// The hue is in degrees and wraps at 360; s and v run from 0 to 1. For hue(120, 1, 1), h becomes 2
// and x becomes 0, so the third case gives {0, 255, 0}.
Rgb hue(double h, double s, double v) {
  h = std::fmod(h, 360.0) / 60.0;
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  Rgb o{0, 0, 0};
  if (h < 1) o = {c, x, 0};
  else if (h < 2) o = {x, c, 0};
  else if (h < 3) o = {0, c, x};
  else if (h < 4) o = {0, x, c};
  else if (h < 5) o = {x, 0, c};
  else o = {c, 0, x};
  return {(o.r + m) * 255, (o.g + m) * 255, (o.b + m) * 255};
}

}  // namespace

std::string encode_png(int w, int h, std::string_view rgb) {
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 3 + 1));
  for (int y = 0; y < h; ++y) {
    // Each PNG row begins with a filter byte; 0 means the pixels follow unfiltered.
    raw += '\0';
    raw.append(rgb.substr(static_cast<size_t>(y) * static_cast<size_t>(w) * 3,
                          static_cast<size_t>(w) * 3));
  }
  // compress2 takes len as the room available and overwrites it with the size used, so z is cut
  // down afterwards.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  z.resize(len);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, static_cast<uint32_t>(w));
  put_u32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

std::string generated_png(std::string_view seed, int w, int h) {
  uint32_t s = fnv(seed);
  // The second hue lies 40 to 179 degrees past the first; hue() wraps sums above 360.
  double h1 = s % 360, h2 = h1 + 40 + (s >> 9) % 140;
  Rgb a = hue(h1, 0.85, 0.95), b = hue(h2, 0.9, 0.35);
  struct Circle {
    double x, y, r;
  };
  std::vector<Circle> circles;
  for (int i = 0; i < 4; ++i) {
    uint32_t k = fnv(std::string(seed) + char('a' + i));
    circles.push_back({(k % 1000) / 1000.0 * w, ((k >> 10) % 1000) / 1000.0 * h,
                       (0.08 + ((k >> 20) % 100) / 500.0) * std::min(w, h)});
  }
  std::string px(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double t = (static_cast<double>(x) / w + static_cast<double>(y) / h) / 2;
      double r = a.r + (b.r - a.r) * t, g = a.g + (b.g - a.g) * t, bl = a.b + (b.b - a.b) * t;
      for (const auto& c : circles) {
        double d = std::hypot(x - c.x, y - c.y);
        if (d < c.r) {
          // Whitening is 25 percent at the centre and fades to nothing at the rim, which keeps the
          // edge soft.
          double k = 0.25 * (1 - d / c.r);
          r += (255 - r) * k;
          g += (255 - g) * k;
          bl += (255 - bl) * k;
        }
      }
      // Integer division makes diagonal bands 24 wide in x + y, and one in seven is darkened: 0 to
      // 23, then 168 to 191.
      if (((x + y) / 24) % 7 == 0) {
        r *= 0.92;
        g *= 0.92;
        bl *= 0.92;
      }
      size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
      px[i] = static_cast<char>(std::clamp(static_cast<int>(r), 0, 255));
      px[i + 1] = static_cast<char>(std::clamp(static_cast<int>(g), 0, 255));
      px[i + 2] = static_cast<char>(std::clamp(static_cast<int>(bl), 0, 255));
    }
  }
  return encode_png(w, h, px);
}

}  // namespace tvx::dev
