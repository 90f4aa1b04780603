#include "core/key_patterns.h"

#include <optional>

#include "core/key_table.h"

namespace tvx::live {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Decimal digits with at most one leading plus sign, as an unsigned 64-bit number.
std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    auto d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool valid_request_id(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> collect_tokens(std::string_view keys) {
  std::vector<std::string_view> tokens;
  bool braces = false;
  size_t pos = 0;
  for (;;) {
    auto open = keys.find('{', pos);
    if (open == std::string_view::npos) break;
    auto close = keys.find('}', open + 1);
    if (close == std::string_view::npos) break;
    braces = true;
    auto token = keys.substr(open + 1, close - open - 1);
    // "{ }" counts as an empty pair too: there is nothing in it to press.
    if (!trim(token).empty()) tokens.push_back(token);
    pos = close + 1;
  }
  // Without any pair of braces the whole text is one token ("ctrl+shift+s").
  if (!braces && !trim(keys).empty()) tokens.push_back(keys);
  return tokens;
}

std::optional<KeyCombo> resolve(const std::string& token) {
  if (auto vk = key_by_name(token)) return KeyCombo{*vk};
  KeyCombo combo;
  size_t parts = 0;
  for (auto part : split(token, '+')) {
    part = trim(part);
    if (part.empty()) continue;
    if (++parts > kMaxComboKeys) return std::nullopt;
    auto vk = key_by_name(part);
    if (!vk) return std::nullopt;
    combo.push_back(*vk);
  }
  if (parts < 2) return std::nullopt;
  return combo;
}

}  // namespace

std::string alias_token(std::string_view raw) {
  std::string t = lower(trim(raw));
  if (t == ".") return "period";
  if (t == "/") return "slash";
  if (t == "-") return "minus";
  if (t == "*") return "asterisk";
  if (t == "+") return "plus";
  if (t == ",") return "comma";
  if (t == "num." || t == "numpaddot") return "decimal";
  if (t == "num/" || t == "numpadslash") return "divide";
  if (t == "num-" || t == "numpadsub" || t == "numpadminus") return "subtract";
  if (t == "num*" || t == "numpadmult" || t == "numpadasterisk") return "multiply";
  if (t == "num+" || t == "numpadadd" || t == "numpadplus") return "add";
  if (t.size() > 3 && t.compare(0, 3, "num") == 0 && t.compare(0, 6, "numpad") != 0 &&
      all_digits(std::string_view(t).substr(3)))
    return "numpad" + t.substr(3);
  return t;
}

std::variant<PatternKeys, PatternError> parse_key_pattern(std::string_view keys) {
  if (keys.size() > kMaxPatternBytes) return PatternError{kPatternTooLong};
  PatternKeys out;
  size_t seen = 0;
  for (auto raw : collect_tokens(keys)) {
    if (seen++ == kMaxPatternTokens) break;
    std::string token = alias_token(raw);
    if (auto combo = resolve(token))
      out.combos.push_back(std::move(*combo));
    else
      out.unknown.push_back(std::move(token));
  }
  if (!out.combos.empty()) return out;
  if (out.unknown.empty()) return PatternError{kNoPattern};
  std::string text = kUnknownKeys;
  for (size_t i = 0; i < out.unknown.size(); ++i) text += (i ? ", " : "") + out.unknown[i];
  return PatternError{std::move(text)};
}

std::variant<KeyRequest, KeyRequestError, KeyRequestIgnored> parse_key_request(
    std::string_view fields) {
  std::string_view f[4];
  size_t n = 0, start = 0;
  while (n < 3) {
    auto bar = fields.find('|', start);
    if (bar == std::string_view::npos) break;
    f[n++] = fields.substr(start, bar - start);
    start = bar + 1;
  }
  f[n++] = fields.substr(start);
  if (!valid_request_id(f[0])) return KeyRequestIgnored{};

  KeyRequest req;
  req.id = std::string(f[0]);
  req.hold = parse_u64(f[1]).value_or(kDefaultHoldMs);
  req.gap = parse_u64(f[2]).value_or(kDefaultGapMs);
  auto fail = [&](const char* reason) { return KeyRequestError{req.id, reason}; };

  std::vector<std::string_view> items;
  for (auto item : split(f[3], ',')) {
    if (trim(item).empty()) continue;
    if (items.size() == kMaxCombos) return fail("bad key list");
    items.push_back(item);
  }
  if (items.empty()) return fail("bad key list");
  for (auto item : items) {
    auto keys = split(item, '+');
    if (keys.size() > kMaxComboKeys) return fail("bad combo");
    KeyCombo combo;
    for (auto key : keys) {
      auto code = parse_u64(trim(key));
      if (!code || *code < 1 || *code > 254) return fail("bad vk");
      combo.push_back(static_cast<uint8_t>(*code));
    }
    req.combos.push_back(std::move(combo));
  }
  return req;
}

}  // namespace tvx::live
