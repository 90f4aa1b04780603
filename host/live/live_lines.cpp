/*
 * Converts between raw lines on the helper's streams and text or JSON, and makes the token for a
 * new helper. Outgoing text is forced onto one line, incoming text is turned into valid UTF-8, and
 * the ready payload becomes JSON whose chosen members are copied into the state report. The
 * functions share no state with each other.
 */
#include "host/live/live_lines.h"

#include <atomic>
#include <chrono>

#include "host/session/crypto.h"

namespace tvx::live {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte there starts none.
size_t sequence_length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char b = at(0);
  if (b < 0x80) return 1;
  // C0, C1 and everything above F4 can start no valid sequence and give 0, as do stray
  // continuation bytes.
  size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (b == 0xE0 && at(1) < 0xA0) return 0;
  if (b == 0xED && at(1) > 0x9F) return 0;
  if (b == 0xF0 && at(1) < 0x90) return 0;
  if (b == 0xF4 && at(1) > 0x8F) return 0;
  return n;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

std::string outgoing_line(std::string_view text) {
  std::string out(text);
  // A line break inside the text would split one message into two: "a\nb" goes out as "a b" and
  // one newline.
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  out += '\n';
  return out;
}

std::string incoming_line(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t n = sequence_length(raw, i);
    if (n == 0) {
      // U+FFFD stands in for one bad byte, and the scan moves on by one, so a valid character
      // after it is kept.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

json parse_ready_info(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return json::object();
  return value;
}

void add_ready_members(json& info, const json& ready) {
  // A missing member or a ready value that is not an object gives null, so the six keys below are
  // always present.
  auto member = [&](const char* key) -> json {
    if (!ready.is_object()) return nullptr;
    auto it = ready.find(key);
    return it == ready.end() ? json(nullptr) : *it;
  };
  info["ctrlPort"] = member("ctrl");
  info["overlayPort"] = member("overlay");
  info["bridgePort"] = member("bridge");
  info["bridgeOk"] = member("bridgeOk");
  info["overlayOk"] = member("overlayOk");
  info["version"] = member("version");
}

std::string make_live_token() {
  // 32 bytes become 64 hex digits.
  if (auto bytes = random_bytes(32)) return to_hex(*bytes);
  // No secure random source: hash the time, a counter and our own address instead.
  static std::atomic<uint64_t> counter{0};
  std::string seed = std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) +
                     "/" + std::to_string(counter++) + "/" +
                     std::to_string(reinterpret_cast<uintptr_t>(&counter));
  return sha256_hex(seed);
}

}  // namespace tvx::live
