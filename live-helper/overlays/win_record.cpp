/*
 * Builds and changes the WIN record without keeping any state. Stored data and updates both pass
 * through one field filter, which copies known, usable values onto a record that is already
 * complete. A result therefore has every field, whatever the input looked like.
 */
#include "live-helper/overlays/win_record.h"

#include "live-helper/overlays/preset_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

namespace tvx::live::overlays {
namespace {

struct Range {
  const char* name;
  int64_t low, high;
};
// Both bounds are inclusive; numbers outside them are clamped, not refused.
constexpr std::array<Range, 5> kNumbers{{
    {"currentScore", -kWinScoreLimit, kWinScoreLimit},
    {"maxScore", -kWinScoreLimit, kWinScoreLimit},
    {"fontSize", 10, 1000},
    {"gap", 0, 500},
    {"strokeWidth", 1, 20},
}};
constexpr std::array<const char*, 6> kColours{"colorPositive", "colorZero",  "colorNegative",
                                              "colorSeparator", "colorMax", "colorReached"};
constexpr std::array<const char*, 2> kSwitches{"textStroke", "colorReachedEnabled"};
constexpr std::array<const char*, 2> kHotkeys{"hotkeyPlus", "hotkeyMinus"};
constexpr std::array<std::string_view, 7> kFonts{"Komika Axis", "Kanit", "Prompt", "Rajdhani",
                                                 "Impact", "Arial Black", "Segoe UI"};
constexpr std::size_t kMaxHotkey = 64;

// Floats are rounded, halves away from zero, so 2.5 gives 3. They are clamped before the cast,
// since an out-of-range conversion is undefined; NaN and infinity give no value.
std::optional<int64_t> whole_number(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<int64_t>(std::clamp(std::round(d), -1e15, 1e15));
  }
  return std::nullopt;
}

bool colour(const json& v) { return v.is_string() && css_colour(v.get<std::string>()); }

// Printable ASCII only, at most 64 characters. The empty string passes, so an update can clear a
// shortcut.
bool hotkey(const json& v) {
  if (!v.is_string()) return false;
  const auto s = v.get<std::string>();
  return s.size() <= kMaxHotkey &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Copies the usable known fields of `from` into `into`.
void take_fields(json& into, const json& from) {
  // Anything but an object changes nothing, so `into` keeps what it had.
  if (!from.is_object()) return;
  for (const auto& r : kNumbers) {
    auto it = from.find(r.name);
    if (it == from.end()) continue;
    // A fontSize of 5 is stored as 10, while a text such as "5" is not a number and leaves the
    // field alone.
    if (auto n = whole_number(*it)) into[r.name] = std::clamp(*n, r.low, r.high);
  }
  for (const char* name : kColours)
    if (auto it = from.find(name); it != from.end() && colour(*it)) into[name] = *it;
  for (const char* name : kSwitches)
    if (auto it = from.find(name); it != from.end() && it->is_boolean()) into[name] = *it;
  for (const char* name : kHotkeys)
    if (auto it = from.find(name); it != from.end() && hotkey(*it)) into[name] = *it;
  // The name must match the list exactly, including case.
  if (auto it = from.find("fontFamily"); it != from.end() && it->is_string() &&
      std::find(kFonts.begin(), kFonts.end(), it->get<std::string>()) != kFonts.end())
    into["fontFamily"] = *it;
}

}  // namespace

json win_defaults() {
  return json{{"currentScore", 0},        {"maxScore", 10},          {"fontSize", 200},
              {"gap", 0},                 {"fontFamily", "Komika Axis"}, {"textStroke", true},
              {"strokeWidth", 2},         {"colorPositive", "#00ff00"}, {"colorZero", "#ffffff"},
              {"colorNegative", "#ff0000"}, {"colorSeparator", "#ffffff"}, {"colorMax", "#ffffff"},
              {"colorReached", "#ffd700"}, {"colorReachedEnabled", false}, {"hotkeyPlus", ""},
              {"hotkeyMinus", ""}};
}

json normalise_win(const json& stored) {
  json record = win_defaults();
  take_fields(record, stored);
  return record;
}

// The record is normalised first, so an unusable change keeps the record's current value and falls
// back to the default only if that value was unusable too.
json apply_win_update(const json& record, const json& changes) {
  json out = normalise_win(record);
  take_fields(out, changes);
  return out;
}

json add_to_score(const json& record, int64_t delta) {
  json out = normalise_win(record);
  const int64_t now = out["currentScore"].get<int64_t>();
  // Twice the limit is just enough to cross from one end of the score range to the other, and
  // keeps the sum below far from overflow. With a score of 999,999,990 and a delta of 20, the sum
  // 1,000,000,010 is cut to 999,999,999.
  const int64_t d = std::clamp(delta, -2 * kWinScoreLimit, 2 * kWinScoreLimit);
  out["currentScore"] = std::clamp(now + d, -kWinScoreLimit, kWinScoreLimit);
  return out;
}

}  // namespace tvx::live::overlays
