/*
 * Validates and trims string fields of a preset section, handing back the caller's fallback when a
 * field is missing or not a string.
 */
#include "live-helper/overlays/preset_fields.h"

#include <cctype>

namespace tvx::live::overlays {

bool css_colour(std::string_view s) {
  // The sizes include the '#', and testing them first keeps s[0] valid for an empty text.
  return (s.size() == 4 || s.size() == 7 || s.size() == 9) && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string colour(const json& section, const char* key, std::string_view fallback) {
  auto it = section.find(key);
  if (it == section.end() || !it->is_string() || !css_colour(it->get<std::string>())) return std::string(fallback);
  return it->get<std::string>();
}

std::string text(const json& section, const char* key, std::size_t max_chars, std::string_view fallback) {
  auto it = section.find(key);
  if (it == section.end() || !it->is_string()) return std::string(fallback);
  const auto s = it->get<std::string>();
  std::size_t chars = 0, i = 0;
  while (i < s.size() && chars < max_chars) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, so valid UTF-8 is never cut inside a character.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace tvx::live::overlays
