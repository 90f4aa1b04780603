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

}  // namespace

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin) return true;
  return lower(*origin) == "tvx-app://app" || loopback_origin(*origin);
}

}  // namespace tvx::live
