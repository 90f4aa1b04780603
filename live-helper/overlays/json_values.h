#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace tvx::live::overlay_values {

inline constexpr double kTwoTo63 = 9223372036854775808.0;

// Whether a double converts to int64_t without undefined behaviour.
inline bool fits_int64(double d) { return std::isfinite(d) && d >= -kTwoTo63 && d < kTwoTo63; }

// A whole number from a page or a preset: numbers and numeric text count, anything else (and
// NaN) takes `fallback`; the result is clamped to [lo, hi].
inline int64_t whole(const json& v, int64_t fallback, int64_t lo, int64_t hi) {
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    d = std::strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str()) return std::clamp(fallback, lo, hi);
  } else {
    return std::clamp(fallback, lo, hi);
  }
  if (!std::isfinite(d)) return std::clamp(fallback, lo, hi);
  d = std::trunc(std::clamp(d, static_cast<double>(lo), static_cast<double>(hi)));
  // A `hi` near the top of 64 bits becomes 2^63 as a double, one past what converts back.
  if (d >= kTwoTo63) return hi;
  return std::clamp(static_cast<int64_t>(d), lo, hi);
}

inline int64_t whole_at(const json& obj, const char* key, int64_t fallback, int64_t lo, int64_t hi) {
  if (!obj.is_object() || !obj.contains(key)) return std::clamp(fallback, lo, hi);
  return whole(obj.at(key), fallback, lo, hi);
}

// Text cut to at most `max_bytes` on a UTF-8 character boundary.
inline std::string cut_utf8(std::string s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

// Text of a field, numbers written as whole numbers (gift ids arrive as either), cut to `max`.
inline std::string text_at(const json& obj, const char* key, std::size_t max_bytes) {
  if (!obj.is_object() || !obj.contains(key)) return {};
  const auto& v = obj.at(key);
  if (v.is_string()) return cut_utf8(v.get<std::string>(), max_bytes);
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float() && fits_int64(v.get<double>())) return std::to_string(static_cast<int64_t>(v.get<double>()));
  return {};
}

inline bool flag_at(const json& obj, const char* key, bool fallback) {
  if (!obj.is_object() || !obj.contains(key) || !obj.at(key).is_boolean()) return fallback;
  return obj.at(key).get<bool>();
}

// A preset section, or an empty object.
inline const json& section(const json& preset, const char* key) {
  static const json empty = json::object();
  if (!preset.is_object() || !preset.contains(key) || !preset.at(key).is_object()) return empty;
  return preset.at(key);
}

}  // namespace tvx::live::overlay_values
