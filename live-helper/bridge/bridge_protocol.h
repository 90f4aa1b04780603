#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tvx::live::bridge {

constexpr uint16_t kDefaultPort = 21213;

// The game bridge's port: `gameBridge.port` of the TORVEX_CONFIG document (0 = any free port,
// for tests), else 21213. A value that is not a port keeps the default.
uint16_t bridge_port_from(const json& config_file);

// A frame from a game, already checked for shape (PROTOCOL.md).
struct GameFrame {
  enum class Kind { Hello, Ping };
  Kind kind = Kind::Ping;
  std::string game;  // hello: the game's id
  std::string name;  // hello: its display name (the id when none is given)
  json id;           // ping: echoed in the pong (null when absent or unusable)
};

// Parses a text frame. Nothing for junk: not JSON, nested deeper than `max_depth`, not an
// object, an unknown `t`, or a hello without a usable game id.
std::optional<GameFrame> parse_game_frame(std::string_view text, std::size_t max_depth);

// A game id: 1 to 64 of A-Z a-z 0-9 . _ -
bool valid_game_id(std::string_view id);

std::string welcome_frame(std::string_view version, uint16_t port);
std::string event_frame(std::string_view name, const json& data);
std::string action_frame(const json& action);
std::string pong_frame(const json& id);

// Which helper events a game receives: the stream's raw events, finished gifts and the
// connection's status. Page-only events (stats, log, bridge, ...) stay on the control channel.
bool forwarded_to_games(std::string_view event_name);

// A game is a program, not a browser: no Origin at all, or a loopback page (a developer's
// web build). Any other web page is refused so it cannot read the stream through the bridge.
bool bridge_origin_allowed(std::optional<std::string_view> origin);

}  // namespace tvx::live::bridge
