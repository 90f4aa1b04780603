#pragma once
// The window shells' bridge messages (the serve shell has its own frames): what the page sends
// and what it is answered, the same for WebKitGTK's script messages and WebView2's web messages.
//   "c" + {"n": name, "a": args}   a command call
//   "w" + operation                a window operation (minimize, toggleMaximize, close, ...)
// Answers: "o" + the result's JSON, or "e" + the rejection text exactly as the command gave it.
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/outcome.h"

namespace tvx::bridge {

struct Call {
  std::string name;
  json args;
};
struct WindowOp {
  std::string op;
};
struct Bad {};

using Message = std::variant<Call, WindowOp, Bad>;

// Refuses what is empty, longer than the serve shell's frame cap, too deeply nested, not an
// object with a text "n", or of an unknown kind.
Message parse_message(std::string_view text);

// The answer to a call.
std::string encode_reply(const Outcome& out);

inline constexpr const char* kBadRequest = "ebad request";

}  // namespace tvx::bridge
