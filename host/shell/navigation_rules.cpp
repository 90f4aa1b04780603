#include "host/shell/navigation_rules.h"

namespace tvx {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "http://127.0.0.1:PORT" and then the path, query or fragment, or nothing: a prefix test alone
// would let "http://127.0.0.1:80@elsewhere/" (whose host is "elsewhere") through.
bool loopback_http(std::string_view uri) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!starts_with(uri, prefix)) return false;
  std::string_view rest = uri.substr(prefix.size());
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5) return false;
  return digits == rest.size() || rest[digits] == '/' || rest[digits] == '?' || rest[digits] == '#';
}

}  // namespace

bool navigation_allowed(std::string_view uri, std::string_view app_origin) {
  if (uri.size() > app_origin.size() && starts_with(uri, app_origin) && uri[app_origin.size()] == '/') return true;
  if (loopback_http(uri)) return true;
  for (std::string_view prefix : {"about:", "blob:", "data:"})
    if (starts_with(uri, prefix)) return true;
  return false;
}

}  // namespace tvx
