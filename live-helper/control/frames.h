#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "net/loopback/loopback_rules.h"

namespace tvx::live::control {

// A frame from a page, already checked for shape.
struct ClientFrame {
  enum class Kind { Auth, Cmd, BadCmd };
  Kind kind = Kind::BadCmd;
  std::string token;  // auth
  bool batch = false;  // auth: the page takes events in `evts` frames
  json id;            // cmd: echoed in the answer (number or text)
  std::string cmd;
  json args = json::object();
};

// Parses a text frame. Nothing for frames to ignore: not JSON, nested deeper than `max_depth`,
// not an object, or a `t` other than "auth"/"cmd". A cmd without a usable `cmd` name or `id`
// gives BadCmd (answered when it has an id).
std::optional<ClientFrame> parse_client_frame(std::string_view text, std::size_t max_depth);

std::string auth_frame(const json& snapshot);
std::string res_frame(const json& id, bool ok, const json& data, std::string_view error,
                      std::string_view code);
std::string evt_frame(std::string_view name, const json& data);
// One event inside an `evts` frame: ["name",data].
std::string evt_item(std::string_view name, const json& data);
// {"t":"evts","l":[items]} around items already joined with commas.
std::string evts_frame(std::string_view joined_items);

using loopback::append_text_frame_header;

// Compares two secrets in time that depends only on their lengths.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace tvx::live::control
