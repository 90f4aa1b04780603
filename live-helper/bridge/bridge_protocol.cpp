/*
 * Turns the text frames of games into checked GameFrame values and builds the frames sent back.
 * Incoming text passes a depth check, a JSON parse that does not throw and a check of its fields,
 * and whatever fails gives nothing. The functions keep no state; the port, origin and event rules
 * the bridge needs are here too.
 */
#include "live-helper/bridge/bridge_protocol.h"

#include <algorithm>

#include "core/json_depth.h"
#include "live-helper/base/origin_checks.h"

namespace tvx::live::bridge {
namespace {

constexpr std::size_t kMaxName = 80;
constexpr std::size_t kMaxPingId = 64;

// Invalid UTF-8 in a text becomes the replacement character; the default handler would throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string cut_utf8(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // Steps back over continuation bytes to the start of the character that does not fit: with max
  // 80 and a three-byte character at bytes 79 to 81, end goes from 80 to 79 and the whole
  // character is dropped.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

bool usable_ping_id(const json& id) {
  if (id.is_number_integer() || id.is_number_unsigned()) return true;
  return id.is_string() && id.get_ref<const std::string&>().size() <= kMaxPingId;
}

}  // namespace

uint16_t bridge_port_from(const json& config_file) {
  if (!config_file.is_object()) return kDefaultPort;
  auto gb = config_file.find("gameBridge");
  if (gb == config_file.end() || !gb->is_object()) return kDefaultPort;
  auto port = gb->find("port");
  if (port == gb->end() || !port->is_number_integer()) return kDefaultPort;
  // Read as 64 bits so the range test sees the real number: 70000 gives the default instead of
  // wrapping to 4464.
  const auto p = port->get<int64_t>();
  return p >= 0 && p <= 65535 ? static_cast<uint16_t>(p) : kDefaultPort;
}

bool valid_game_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<GameFrame> parse_game_frame(std::string_view text, std::size_t max_depth) {
  // Runs on the raw text, so deep nesting is refused before the parser builds anything.
  if (!json_depth_ok(text, max_depth)) return std::nullopt;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto t = doc.find("t");
  if (t == doc.end() || !t->is_string()) return std::nullopt;
  GameFrame f;
  if (*t == "ping") {
    f.kind = GameFrame::Kind::Ping;
    // An unusable id leaves f.id null; the ping is still answered, without an id.
    if (auto id = doc.find("id"); id != doc.end() && usable_ping_id(*id)) f.id = *id;
    return f;
  }
  if (*t != "hello") return std::nullopt;
  auto game = doc.find("game");
  if (game == doc.end() || !game->is_string() || !valid_game_id(game->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  f.kind = GameFrame::Kind::Hello;
  f.game = game->get<std::string>();
  auto name = doc.find("name");
  if (name != doc.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    f.name = cut_utf8(name->get<std::string>(), kMaxName);
  }
  if (f.name.empty()) f.name = f.game;
  return f;
}

std::string welcome_frame(std::string_view version, uint16_t port) {
  return dump(json{{"t", "welcome"}, {"version", version}, {"port", port}});
}

std::string event_frame(std::string_view name, const json& data) {
  return dump(json{{"t", "event"}, {"e", name}, {"d", data}});
}

std::string action_frame(const json& action) { return dump(json{{"t", "action"}, {"d", action}}); }

std::string pong_frame(const json& id) {
  json f{{"t", "pong"}};
  if (!id.is_null()) f["id"] = id;
  return dump(f);
}

bool forwarded_to_games(std::string_view event_name) {
  return event_name == "tiktok" || event_name == "smart-gift" || event_name == "status";
}

bool bridge_origin_allowed(std::optional<std::string_view> origin) {
  // Stricter than origin_allowed: the launcher's app origin is refused here.
  return !origin || loopback_origin(*origin);
}

}  // namespace tvx::live::bridge
