#pragma once
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.h"

// Reading one overlay's preset section: each field with its default, clamped or checked, so a
// preset with impossible values still draws something sensible.
namespace tvx::live::overlays {

// The preset's section `name` (an empty object when the preset or the section is missing).
inline const json& preset_section(const json& preset, const char* name) {
  static const json kEmpty = json::object();
  if (!preset.is_object()) return kEmpty;
  auto it = preset.find(name);
  return it != preset.end() && it->is_object() ? *it : kEmpty;
}

inline bool flag(const json& section, const char* key, bool fallback) {
  auto it = section.find(key);
  return it != section.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A whole number within [low, high]; fractional numbers are rounded, anything else is `fallback`.
inline int64_t whole(const json& section, const char* key, int64_t fallback, int64_t low, int64_t high) {
  auto it = section.find(key);
  if (it == section.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  if (!(v == v)) return fallback;  // NaN
  return static_cast<int64_t>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)) + (v < 0 ? -0.5 : 0.5));
}

// One of `choices`, else `fallback`.
inline std::string choice(const json& section, const char* key, std::initializer_list<std::string_view> choices,
                          std::string_view fallback) {
  auto it = section.find(key);
  if (it != section.end() && it->is_string()) {
    const auto v = it->get<std::string>();
    if (std::find(choices.begin(), choices.end(), v) != choices.end()) return v;
  }
  return std::string(fallback);
}

// Whether the text is a CSS colour "#rgb", "#rrggbb" or "#rrggbbaa" (nothing else reaches a style).
bool css_colour(std::string_view text);
// A CSS colour, else `fallback`.
std::string colour(const json& section, const char* key, std::string_view fallback);

// A text cut to `max_chars` characters (UTF-8 aware), else `fallback`.
std::string text(const json& section, const char* key, std::size_t max_chars, std::string_view fallback = {});

}  // namespace tvx::live::overlays
