/*
 * Parses and builds the bar-separated text lines exchanged over the standard streams. Both parsers
 * strip the line ending, match a fixed prefix and then check the payload, giving nothing on a
 * mismatch. Both builders pass their result through single_line, so a line break inside a caller's
 * text cannot split one message into two. Nothing here keeps state between calls.
 */
#include "live-helper/stdio/line_protocol.h"

#include <algorithm>

namespace tvx::live::stdio {
namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Because the bar is not in the accepted set, an id that passes can never be confused with a field
// separator.
bool request_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> parse_token_line(std::string_view line) {
  line = trim_line_end(line);
  constexpr std::string_view kPrefix = "TOKEN|";
  // substr clamps to what is there, so a line shorter than the prefix compares unequal and does
  // not throw.
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto token = line.substr(kPrefix.size());
  if (token.size() != kTokenLength || !std::all_of(token.begin(), token.end(), hex)) return std::nullopt;
  return std::string(token);
}

std::optional<KeyReply> parse_key_reply(std::string_view line) {
  line = trim_line_end(line);
  KeyReply r;
  if (line.substr(0, 6) == "KEYOK|") {
    r.ok = true;
    r.id = std::string(line.substr(6));
  } else if (line.substr(0, 7) == "KEYERR|") {
    auto rest = line.substr(7);
    auto bar = rest.find('|');
    // Without a second bar, bar is npos and the whole rest becomes the id: "KEYERR|a1" gives a1
    // and an empty reason. Only the first bar splits, so "KEYERR|a1|no|x" gives the reason "no|x".
    r.id = std::string(rest.substr(0, bar));
    r.reason = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
  } else {
    return std::nullopt;
  }
  if (!request_id_ok(r.id)) return std::nullopt;
  return r;
}

std::string single_line(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

std::string key_request_line(std::string_view id, uint64_t hold_ms, uint64_t gap_ms, std::string_view keys) {
  return single_line("KEY|" + std::string(id) + "|" + std::to_string(hold_ms) + "|" + std::to_string(gap_ms) +
                     "|" + std::string(keys));
}

std::string ready_line(const std::string& json_text) { return single_line("READY|" + json_text); }

}  // namespace tvx::live::stdio
