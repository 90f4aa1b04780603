#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// A proxy for the HTTP client in curl's terms: "host:port" and a comma-separated list of hosts
// reached directly.
struct ProxySetting {
  std::string proxy;
  std::string no_proxy;
  bool operator==(const ProxySetting&) const = default;
};

// The user's proxy from the system's settings, when the system has such settings and one is
// set (Windows: the Internet Options' proxy). The environment's proxy variables, which curl reads
// itself, take precedence: callers ask only when none is set.
std::optional<ProxySetting> system_proxy();

// Windows' proxy list ("host:port", or "http=h:p;https=h:p;socks=h:p") and bypass list
// ("<local>;*.corp.example;10.*") in curl's terms, for HTTPS first. Loopback is always direct.
// Nothing when the list names no proxy for HTTP(S).
std::optional<ProxySetting> proxy_from_windows_lists(std::string_view proxies, std::string_view bypass);

}  // namespace tvx
