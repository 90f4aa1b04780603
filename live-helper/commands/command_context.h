#pragma once
#include <boost/asio/io_context.hpp>
#include "core/json.h"
#include "live-helper/base/live_config.h"

namespace tvx::live {

class EventBus;
class Pipeline;
class LiveSource;
class GiftStore;
class GiftCatalogue;
class Router;
namespace actions {
class ActionRunner;
}
class OverlayTimers;
namespace media {
class MediaService;
}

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
  // While the game bridge's port is taken: tries it again at once and looks up who holds it,
  // then calls `done` on the io thread (the pre-game check asks `health`).
  std::function<void(std::function<void()> done)> recheck_bridge = {};
  bool gifts_fetch_on_connect = false;   // a background catalogue fetch is under way
};

// The one table: every command family registers here (command_table.cpp).
void register_all_commands(Router& router, CommandContext& ctx);

void register_config_commands(Router& router, CommandContext& ctx);
void register_tiktok_commands(Router& router, CommandContext& ctx);
void register_simulate_command(Router& router, CommandContext& ctx);
void register_gift_commands(Router& router, CommandContext& ctx);
// Fetches the gift catalogue from TikTok once a stream connects when the one held is older
// than a day (or built in), so a gift seen in the stream can be picked without "Update list".
void refresh_stale_gifts_on_connect(CommandContext& ctx, const std::string& state);
bool gift_catalogue_stale(const GiftCatalogue& catalogue, int64_t now_ms);
void register_action_commands(Router& router, CommandContext& ctx);
void register_overlay_timer_commands(Router& router, CommandContext& ctx);
void register_media_commands(Router& router, CommandContext& ctx);

}  // namespace tvx::live
