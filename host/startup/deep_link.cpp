/*
 * Scans the arguments in order and turns the first usable link into JSON. Each argument is
 * trimmed, matched against the prefix and split into path and query, and the query is walked piece
 * by piece until a `game` key appears.
 */
#include "host/startup/deep_link.h"

#include <string_view>

namespace tvx {
namespace {

// Returns a view into the same storage, empty when every character is trimmed.
std::string_view trim(std::string_view s, std::string_view chars) {
  auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

bool valid_game_id(std::string_view v) {
  if (v.size() < 2 || v.size() > 64) return false;
  for (char ch : v)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

// One argument: a result, or nothing (then the caller looks at the next argument).
std::optional<json> parse_one(std::string_view arg) {
  // Whitespace goes first so that the quotes are outermost; spaces inside the quotes stay.
  arg = trim(trim(arg, " \t\r\n\v\f"), "\"");
  constexpr std::string_view prefix = "torvex://";
  if (arg.substr(0, prefix.size()) != prefix) return std::nullopt;
  arg.remove_prefix(prefix.size());
  auto q = arg.find('?');
  std::string_view path = arg.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : arg.substr(q + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path != "open") return std::nullopt;
  // For "x=1&game=ab" the first pass drops "x=1&" and the second returns "ab". An empty query ends
  // on the first pass.
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "game") {
      std::string_view value = piece.substr(eq + 1);
      // The first `game` piece decides, valid or not.
      if (!valid_game_id(value)) return std::nullopt;
      return json{{"action", "open"}, {"game", std::string(value)}};
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

// An argument with an invalid id does not end the search; the next one is still tried.
std::optional<json> parse_deep_link(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i)
    if (auto link = parse_one(argv[i])) return link;
  return std::nullopt;
}

}  // namespace tvx
