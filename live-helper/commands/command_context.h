#pragma once
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

namespace tvx::live {

class EventBus;
class Pipeline;
class LiveSource;
class GiftStore;
class Router;
namespace actions {
class ActionRunner;
}
class OverlayTimers;
namespace media {
class MediaService;
}

// The helper's local servers as `health`, READY and the snapshot report them. The overlay
// server and the game bridge fill these in when they start listening.
struct ServiceStatus {
  std::optional<uint16_t> overlay_port;
  std::optional<uint16_t> bridge_port;
  bool overlay_ok = false;
  bool bridge_ok = false;
  int64_t games = 0;  // games connected to the bridge
};

// What the page pushed with `config`: the active preset (or null) and the ServerTap settings.
// Features that depend on it register a listener.
struct LiveConfig {
  json preset = nullptr;
  json settings = json::object();
  std::vector<std::function<void()>> listeners;
};

// What command handlers reach. Everything lives on the io_context thread.
struct CommandContext {
  boost::asio::io_context& io;
  EventBus& bus;
  Pipeline& pipeline;
  LiveSource& source;
  GiftStore& gifts;
  LiveConfig& config;
  ServiceStatus& services;
  actions::ActionRunner* actions = nullptr;  // set by App before the commands are registered
  OverlayTimers* timers = nullptr;  // countdown, mission, special event, gift jar, wheels
  media::MediaService* media = nullptr;  // speech, sound files, sound search
};

// The one table: every command family registers here (command_table.cpp).
void register_all_commands(Router& router, CommandContext& ctx);

void register_config_commands(Router& router, CommandContext& ctx);
void register_tiktok_commands(Router& router, CommandContext& ctx);
void register_simulate_command(Router& router, CommandContext& ctx);
void register_gift_commands(Router& router, CommandContext& ctx);
void register_action_commands(Router& router, CommandContext& ctx);
void register_overlay_timer_commands(Router& router, CommandContext& ctx);
void register_media_commands(Router& router, CommandContext& ctx);

}  // namespace tvx::live
