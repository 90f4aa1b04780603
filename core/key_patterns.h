#pragma once
// Key patterns of the pages ("{1}{ctrl+a}") and key requests of the live helper
// ("KEY|id|hold|gap|17+65,13"), parsed by pure functions.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tvx::live {

using KeyCombo = std::vector<uint8_t>;  // virtual-key codes, pressed in order

inline constexpr size_t kMaxPatternBytes = 2000;
inline constexpr size_t kMaxPatternTokens = 64;
inline constexpr size_t kMaxComboKeys = 6;
inline constexpr size_t kMaxCombos = 64;
inline constexpr uint64_t kDefaultHoldMs = 40;
inline constexpr uint64_t kDefaultGapMs = 30;

inline constexpr const char* kPatternTooLong = "คำสั่งปุ่มยาวเกินไป";
inline constexpr const char* kUnknownKeys = "ไม่รู้จักปุ่ม: ";
inline constexpr const char* kNoPattern = "ไม่พบรูปแบบปุ่ม — ใส่ {} ครอบปุ่ม เช่น {1}";

struct PatternKeys {
  std::vector<KeyCombo> combos;
  std::vector<std::string> unknown;
};
struct PatternError {
  std::string text;
};
// The combos of a pattern (with the tokens it could not resolve), or the rejection text.
std::variant<PatternKeys, PatternError> parse_key_pattern(std::string_view keys);

// The token of a pattern after trimming, lower-casing and the aliases.
std::string alias_token(std::string_view token);

struct KeyRequest {
  std::string id;
  uint64_t hold = kDefaultHoldMs;
  uint64_t gap = kDefaultGapMs;
  std::vector<KeyCombo> combos;
};
struct KeyRequestError {
  std::string id;
  std::string reason;  // "bad vk", "bad combo", "bad key list"
};
struct KeyRequestIgnored {};  // a missing or malformed id: no answer at all
// `fields` is the text after "KEY|".
std::variant<KeyRequest, KeyRequestError, KeyRequestIgnored> parse_key_request(
    std::string_view fields);

}  // namespace tvx::live
