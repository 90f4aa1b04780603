/*
 * Translates between the page's prefixed text messages and typed values, in both directions.
 * parse_message picks the kind by the first character and yields Bad instead of throwing on
 * malformed JSON, and encode_reply turns a command's outcome into the answer text.
 */
#include "host/shell/bridge_message.h"

#include "core/json_depth.h"
#include "host/shell/serve_protocol.h"

namespace tvx::bridge {

Message parse_message(std::string_view text) {
  if (text.empty() || text.size() > serve::kMaxFrameBytes) return Bad{};
  std::string_view body = text.substr(1);
  if (text[0] == 'w') return WindowOp{std::string(body)};
  if (text[0] != 'c') return Bad{};
  // Depth is checked before the parser runs; with exceptions off, broken JSON comes back as
  // discarded, the same value that stands for too deep.
  json call = json_depth_ok(body) ? json::parse(body, nullptr, false) : json(json::value_t::discarded);
  if (call.is_discarded() || !call.is_object() || !call.contains("n") || !call["n"].is_string()) return Bad{};
  // Arguments are optional: c{"n":"x"} becomes a call of "x" with an empty object.
  json args = call.contains("a") ? call["a"] : json::object();
  return Call{call["n"].get<std::string>(), std::move(args)};
}

std::string encode_reply(const Outcome& out) {
  if (!out.is_ok()) return "e" + out.error();
  // Text the outcome already holds goes out as it is; dumping it would quote it a second time.
  if (const std::string* text = out.text()) return "o" + *text;
  // ASCII-only output is also a valid JavaScript literal (no raw U+2028/U+2029).
  return "o" + out.value().dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace tvx::bridge
