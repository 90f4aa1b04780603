#include "net/system_proxy.h"

#include <vector>

namespace tvx {
namespace {

std::vector<std::string_view> split_list(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const size_t end = s.find_first_of("; \t\r\n");
    std::string_view item = s.substr(0, end);
    if (!item.empty()) out.push_back(item);
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

// Only characters a host name, an address and a port can hold: the value goes into curl's
// options as it is.
bool plain_host_text(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_' || c == '*';
    if (!ok) return false;
  }
  return !s.empty();
}

}  // namespace

std::optional<ProxySetting> proxy_from_windows_lists(std::string_view proxies, std::string_view bypass) {
  std::string_view plain, http, https;
  for (auto item : split_list(proxies)) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (plain.empty()) plain = item;
      continue;
    }
    std::string_view scheme = item.substr(0, eq), value = item.substr(eq + 1);
    if (scheme == "https" && https.empty()) https = value;
    if (scheme == "http" && http.empty()) http = value;
  }
  std::string_view chosen = !https.empty() ? https : !http.empty() ? http : plain;
  // A "scheme://" prefix is allowed by the settings dialog; curl takes it too, but only http.
  if (chosen.rfind("http://", 0) == 0) chosen.remove_prefix(7);
  if (!plain_host_text(chosen) || chosen.find('*') != std::string_view::npos) return std::nullopt;

  ProxySetting out;
  out.proxy = std::string(chosen);
  out.no_proxy = "localhost,127.0.0.1,::1";
  for (auto item : split_list(bypass)) {
    if (item == "<local>") continue;  // plain host names: curl has no such rule
    if (item.rfind("*.", 0) == 0) item.remove_prefix(1);  // "*.corp" -> ".corp": the domain and below
    if (!plain_host_text(item) || item.find('*') != std::string_view::npos) continue;
    out.no_proxy += ',';
    out.no_proxy += item;
  }
  return out;
}

}  // namespace tvx
