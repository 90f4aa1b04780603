#include "host/session/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace tvx {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked is_hex first. Setting bit 0x20 folds upper case into lower: 'F'
// becomes 'f', giving 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

// Empty parts are kept and there is always at least one, so callers may use back() unchecked:
// "a..b" gives "a", "", "b". The views point into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Having a default port is also what makes a scheme special in parse_url.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// C0 controls, space, the characters the userinfo percent-encode set adds, and non-ASCII.
bool in_userinfo_set(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Works byte by byte, so 0xE9 becomes "%E9". '%' is not in the set, which leaves escapes already
// present as they are instead of encoding them twice.
std::string userinfo_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (in_userinfo_set(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x1F || c == 0x7F) return true;
  switch (c) {
    case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// UTS #46 ToASCII, non-transitional, no STD3 rules; ASCII input without punycode labels only
// needs lower-casing.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  // ASCII text skips the library unless some label starts with "xn--", in either case.
  for (auto label : split(domain, '.'))
    if (label.size() >= 4 && lower_ascii(label.substr(0, 4)) == "xn--") punycode = true;
  std::string result;
  if (ascii && !punycode) {
    result = lower_ascii(domain);
  } else {
    // The library takes a C string, so an embedded NUL would silently cut the host short.
    if (domain.find('\0') != std::string::npos) return std::nullopt;
    char* out = nullptr;
    if (idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK) {
      if (out) idn2_free(out);
      return std::nullopt;
    }
    // `out` is allocated by the library: copy it first, then release it with idn2_free.
    result = lower_ascii(out);
    idn2_free(out);
  }
  if (result.empty()) return std::nullopt;
  // Runs after percent-decoding, so a host holding "%2F" is refused for its decoded slash.
  for (unsigned char c : result)
    if (forbidden_domain_code_point(c)) return std::nullopt;
  return result;
}

// An IPv4 number: decimal, octal with a leading 0, hexadecimal with 0x. Values beyond 2^32
// are clamped (they fail every range check anyway).
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x10" is 16, "010" is 8, and "08" fails because 8 is no octal
  // digit. A lone "0" stays decimal, and a bare "0x" leaves no digits and counts as 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    // The clamp also keeps long inputs from overflowing: 2^33 * 16 + 15 still fits in 64 bits,
    // while 2^33 stays above the largest limit parse_ipv4 tests, 2^32.
    value = std::min<uint64_t>(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d),
                               uint64_t{1} << 33);
  }
  return value;
}

// The last label alone decides, after one trailing dot is dropped. Once it is numeric the host
// must parse as IPv4, so "a.1" is refused instead of being taken for a domain.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), is_hex);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  const size_t count = numbers.size();
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the earlier ones leave. With two numbers its limit is
  // 2^24, and "127.1" becomes (127 << 24) + 1, that is 127.0.0.1.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 255);
  }
  return out;
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Reading past the end yields -1, so the look-ahead below needs no separate length checks.
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // `compress` holds the index of the first piece after the "::"; the piece skipped here stays
    // zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Takes at most four digits; a fifth matches none of the branches that follow and fails the
    // parse.
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and read
      // them again as decimal. The tail fills two pieces, hence the limit of 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!v4) v4 = number;
          else if (*v4 == 0) return std::nullopt;
          else v4 = *v4 * 10 + number;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon is an error; "1::" passes because another colon follows the first.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, leaving zeros in the gap. For "1::2", compress is 2
    // and piece is 3, so one swap exchanges address[2] with address[7].
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be spelled out.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    uint16_t v = a[static_cast<size_t>(i)];
    if (ignore0 && v == 0) continue;
    ignore0 = false;
    if (best == i) {
      // Each earlier piece has already written its own colon, so one more completes the "::"; only
      // a run at the very start needs both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    do {
      piece.insert(piece.begin(), hex[v & 15]);
      v = static_cast<uint16_t>(v >> 4);
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex escape stays as literal text. In a host, the '%' left over is then
    // refused by forbidden_domain_code_point.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return "[" + serialize_ipv6(*v6) + "]";
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

std::optional<UrlParts> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : raw.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  UrlParts url;
  size_t i = 0;
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' ||
                          s[i] == '.'))
    ++i;
  // A colon must end the scheme, so relative references fail here.
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  url.scheme = lower_ascii(std::string_view(s).substr(0, i));
  auto def = default_port(url.scheme);
  url.special = def.has_value();
  // Host, user info and port stay empty for other schemes, so callers must check the scheme before
  // relying on them.
  if (!url.special) return url;

  std::string_view rest = std::string_view(s).substr(i + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));

  std::string_view host_port = authority;
  if (auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at_sign);
    host_port = authority.substr(at_sign + 1);
    if (host_port.empty()) return std::nullopt;
    auto colon = userinfo.find(':');
    url.username = userinfo_encode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = userinfo_encode(userinfo.substr(colon + 1));
  }

  // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the port starts after the "]".
  size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t k = 0; k < host_port.size(); ++k) {
    char c = host_port[k];
    if (c == '[') in_brackets = true;
    else if (c == ']') in_brackets = false;
    else if (c == ':' && !in_brackets) {
      port_colon = k;
      break;
    }
  }
  std::string_view host_text = host_port.substr(0, port_colon);
  if (host_text.empty()) return std::nullopt;
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;
  url.host = std::move(*host);

  if (port_colon != std::string_view::npos) {
    std::string_view digits = host_port.substr(port_colon + 1);
    uint32_t port = 0;
    for (char c : digits) {
      if (!is_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Testing after every digit keeps a long number from overflowing.
      if (port > 65535) return std::nullopt;
    }
    if (!digits.empty() && port != *def) url.port = static_cast<uint16_t>(port);
  }
  return url;
}

}  // namespace tvx
