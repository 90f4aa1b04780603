#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// The parts of an absolute URL that decide where it leads, parsed by the WHATWG URL rules
// (no base URL). The authority of the special schemes (http, https, ws, wss, ftp) is parsed in
// full: user info, host (domain with IDNA mapping, IPv4 in all its legacy forms, IPv6) and
// port (a default port comes out as none). For other schemes only the scheme is reported.
struct UrlParts {
  std::string scheme;  // lower-cased
  bool special = false;
  std::string username;  // percent-encoded, as serialised
  std::string password;
  std::string host;  // serialised: lower-case domain, dotted IPv4, or "[...]" IPv6
  std::optional<uint16_t> port;
};

std::optional<UrlParts> parse_url(std::string_view input);

// The WHATWG host parser for special schemes; nothing on failure.
std::optional<std::string> parse_host(std::string_view input);

// "%XX" escapes decoded to their bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

}  // namespace tvx
