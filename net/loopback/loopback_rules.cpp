/*
 * Decides whether a Host or Origin header names the loopback, and builds frame headers for
 * outgoing text. Header values are lowercased first and must match to their last character; an
 * origin loses its scheme and then passes the same authority check as a host.
 */
#include "net/loopback/loopback_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace tvx::loopback {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool port_digits(std::string_view s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "127.0.0.1", "localhost" or "[::1]", then nothing or ":" and a port.
bool loopback_authority(std::string_view authority) {
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (authority.substr(0, name.size()) != name) continue;
    const auto rest = authority.substr(name.size());
    // "localhost:8080" passes; "localhostx" leaves "x" and fails, as does a colon with no digits.
    return rest.empty() || (rest.front() == ':' && port_digits(rest.substr(1)));
  }
  return false;
}

}  // namespace

bool loopback_host(std::string_view host) { return loopback_authority(lower(host)); }

bool loopback_origin(std::string_view origin) {
  const std::string o = lower(origin);
  std::string_view rest(o);
  if (rest.rfind("http://", 0) == 0) rest.remove_prefix(7);
  else if (rest.rfind("https://", 0) == 0) rest.remove_prefix(8);
  else return false;
  return loopback_authority(rest);
}

void append_text_frame_header(std::string& out, std::size_t size) {
  out.push_back(static_cast<char>(0x81));
  if (size < 126) {
    out.push_back(static_cast<char>(size));
    return;
  }
  const int bytes = size <= 0xFFFF ? 2 : 8;
  out.push_back(static_cast<char>(bytes == 2 ? 126 : 127));
  // Most significant byte first: a size of 300 is 0x012C, so 126 is followed by 0x01 and 0x2C.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((static_cast<uint64_t>(size) >> (8 * i)) & 0xFF));
}

}  // namespace tvx::loopback
