#include "live-helper/base/origin_checks.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tvx::live {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool digits(std::string_view s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool loopback_origin(std::string_view origin) {
  const std::string o = lower(origin);
  std::string_view rest;
  if (o.rfind("http://", 0) == 0) rest = std::string_view(o).substr(7);
  else if (o.rfind("https://", 0) == 0) rest = std::string_view(o).substr(8);
  else return false;
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (rest.substr(0, host.size()) != host) continue;
    auto tail = rest.substr(host.size());
    if (tail.empty()) return true;
    if (tail[0] == ':' && digits(tail.substr(1))) return true;
  }
  return false;
}

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin) return true;
  return lower(*origin) == "tvx-app://app" || loopback_origin(*origin);
}

}  // namespace tvx::live
