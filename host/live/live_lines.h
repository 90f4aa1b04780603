#pragma once
// The text side of the line protocol between the launcher and the live helper.
#include <string>
#include <string_view>

#include "core/json.h"

namespace tvx::live {

// A line for the helper: carriage returns and line feeds inside become spaces, one line feed
// ends it.
std::string outgoing_line(std::string_view text);

// A line from the helper: invalid UTF-8 bytes become U+FFFD, trailing CR/LF are removed.
std::string incoming_line(std::string_view raw);

// The ready info of a "READY|" line: its JSON, or an empty object when it is not JSON.
json parse_ready_info(std::string_view text);

// Adds the members that come from the ready info to an info object (null when absent).
void add_ready_members(json& info, const json& ready);

// A fresh live token: 32 random bytes as 64 lower-case hexadecimal digits.
std::string make_live_token();

}  // namespace tvx::live
