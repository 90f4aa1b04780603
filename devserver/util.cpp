/*
 * Provides the devserver's stateless helpers for encoding, hashing, randomness, UTC time, version
 * ordering and file access. Encoding, hashing and random data rest on libsodium and work on raw
 * bytes held in strings, so embedded zero bytes survive. Larger helpers are composed from smaller
 * ones: tokens are encoded random bytes, and temporary file names use random hex. Input that
 * cannot be parsed or read gives nullopt, and a failed write gives false.
 */
#include "devserver/util.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>


namespace tvx::dev {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero that libsodium writes, which is dropped here.
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  // Decoding never yields more bytes than there are characters, so the text's length is enough
  // room; len then gives the real size.
  std::string out(text.size(), '\0');
  size_t len = 0;
  // Whitespace is skipped. With no end pointer passed, libsodium rejects trailing characters that
  // are not part of the encoding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

// n_bytes counts the randomness, not the characters: 16 bytes give a 22-character token.
std::string random_token(size_t n_bytes) { return base64url(random_bytes(n_bytes)); }

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Going through unsigned char keeps bytes above 127 from becoming negative indexes; 0xAF gives
  // "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

// Uniform over 0 to bound - 1, without the bias a plain remainder would bring; a bound of 0 or 1
// gives 0.
uint32_t random_below(uint32_t bound) { return randombytes_uniform(bound); }

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_time(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string utc_day(int64_t t) { return iso_time(t).substr(0, 10); }

// Accepts a date alone, or a date with a time, optional fraction and optional zone. Without a zone
// the time is taken as UTC, and a date alone means midnight.
std::optional<int64_t> parse_iso_time(std::string_view s) {
  if (s.size() < 10 || s.size() > 40) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::string text(s);
  int consumed = 0;
  // Checking the consumed count enforces zero-padded fields, since "2024-1-05" also scans as three
  // numbers but uses only 9 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3 || consumed != 10)
    return std::nullopt;
  size_t pos = 10;
  int64_t offset = 0;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
    if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d:%2d%n", &h, &mi, &sec, &consumed) != 3 ||
        consumed != 8)
      return std::nullopt;
    // Skips the separator and the eight characters of the time. Fraction digits after it are
    // passed over, not rounded.
    pos += 9;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    }
    if (pos < text.size()) {
      if (text[pos] == 'Z' && pos + 1 == text.size()) {
      } else if ((text[pos] == '+' || text[pos] == '-') && text.size() - pos == 6) {
        int oh = 0, om = 0;
        if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted at the end: 12:00
        // with +02:00 gives 7200 and becomes 10:00 UTC.
        offset = (oh * 3600 + om * 60) * (text[pos] == '+' ? 1 : -1);
      } else {
        return std::nullopt;
      }
    }
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || y < 1970)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  return static_cast<int64_t>(timegm(&tm)) - offset;
}

// Returns -1, 0 or 1. Components compare as numbers, so "1.10" is above "1.9", and missing ones
// count as zero, so "v1.2.0" equals "1.2".
int compare_versions(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) {
    while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    std::vector<long long> out;
    long long cur = 0;
    bool any = false;
    for (char c : v) {
      if (c >= '0' && c <= '9') {
        cur = cur * 10 + (c - '0');
        any = true;
        // The cap keeps a long run of digits from overflowing; two components above it compare as
        // equal.
        if (cur > 1000000000LL) cur = 1000000000LL;
      } else if (c == '.') {
        out.push_back(cur);
        cur = 0;
        any = false;
      } else {
        break;  // pre-release and build suffixes are not ordered here
      }
    }
    // Adds the last component, which has no dot after it; text without a leading number yields an
    // empty list, equal to version 0.
    if (any || !out.empty()) out.push_back(cur);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  };
  auto pa = parts(a), pb = parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Readers see either the old content or the whole new content, because the data goes to a
// temporary file that then replaces the target. On failure the temporary file is removed and the
// target stays as it was.
bool write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       bool private_file) {
  auto tmp = path;
  // The temporary name stays in the target's directory, since rename cannot cross file systems.
  tmp += ".tmp-" + hex(random_bytes(4));
  // The mode is given at creation, so a private file is at no moment readable by others.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  private_file ? 0600 : 0644);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < content.size()) {
    // write may take only part of the data, so the loop continues from off.
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving the final name on incomplete data.
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  // An empty file sets the stream's fail bit here but still returns an empty string, distinct from
  // the nullopt of a file that cannot be opened.
  ss << in.rdbuf();
  return ss.str();
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits are checked first, so stoi cannot throw. An incomplete escape stays as it
    // is: "100%" is unchanged, while "a%20b+c" becomes "a b c".
    if (s[i] == '%' && i + 2 < s.size() &&
        std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace tvx::dev
