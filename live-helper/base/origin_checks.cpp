/*
 * Decides from its Origin header whether a page may connect; a request without one passes.
 */
#include "live-helper/base/origin_checks.h"

#include <algorithm>
#include <cctype>

namespace tvx::live {
namespace {

bool app_origin(std::string_view origin) {
  constexpr std::string_view kApp = "tvx-app://app";
  return origin.size() == kApp.size() && std::equal(origin.begin(), origin.end(), kApp.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin) return true;
  return app_origin(*origin) || loopback_origin(*origin);
}

}  // namespace tvx::live
