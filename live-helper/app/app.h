#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "core/json.h"
#include "live-helper/actions/actions_feature.h"
#include "live-helper/app/live_source.h"
#include "live-helper/base/snapshot.h"
#include "live-helper/bridge/game_bridge.h"
#include "live-helper/commands/command_context.h"
#include "live-helper/base/router.h"
#include "live-helper/control/control_server.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/store/seen_messages.h"
#include "live-helper/overlays/overlay_timers.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/overlays/overlay_server.h"
#include "live-helper/overlays/overlay_settings.h"
#include "live-helper/media/media_service.h"
#include "live-helper/stdio/key_requests.h"
#include "live-helper/store/data_folder.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live {

struct AppOptions {
  std::filesystem::path data_dir;
  std::string token;
  json config_file = json::object();          // TORVEX_CONFIG's document
  SourceFactory make_source = make_tiktok_source;
  std::function<bool(std::string line)> write_line;  // standard output (KEY lines)
  uint16_t ctrl_port = 0;
  control::ControlLimits limits{};
  bridge::BridgeLimits bridge_limits{};
  OverlayTimerOptions timer_options{};
  // The overlay server's preferred port and pages folder; unset = the config file's
  // "overlays" settings (8687; the "overlays" folder beside the executable).
  std::optional<uint16_t> overlay_port;
  std::filesystem::path overlay_pages;
  overlays::OverlayServerLimits overlay_limits{};
  unsigned worker_threads = 2;
};

// The helper's parts wired together on one io_context: source → pipeline → bus → control
// channel; commands through the one router. Later features reach the seams below.
class App {
 public:
  App(boost::asio::io_context& io, AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the control channel (returns its port; throws boost::system::system_error) and the
  // overlay server (a failure there only shows as `overlayOk` false).
  uint16_t start();
  // What READY announces: {ctrl, overlay, bridge, bridgeOk, overlayOk, version}.
  json ready_info() const;
  // A standard-input line after the token (KEYOK/KEYERR; others are ignored).
  void on_input_line(const std::string& line);
  // Ends everything (stdin closed, signal).
  void shutdown();

  EventBus& bus() { return bus_; }
  Router& router() { return router_; }
  Pipeline& pipeline() { return pipeline_; }
  SnapshotBuilder& snapshot() { return snapshot_; }
  stdio::KeyRequests& keys() { return keys_; }
  LiveConfig& config() { return config_; }
  ServiceStatus& services() { return services_; }
  GiftStore& gifts() { return gifts_; }
  control::ControlServer& control() { return control_; }
  // Event matching and actions; `actions().runner().run_ids(...)` runs actions by id.
  actions::ActionsFeature& actions() { return *actions_; }
  bridge::GameBridge& game_bridge() { return bridge_; }
  OverlayTimers& timers() { return *timers_; }
  overlays::OverlayHub& overlay_hub() { return hub_; }
  overlays::OverlayServer& overlay_server() { return overlay_server_; }
  media::MediaService& media() { return *media_; }

 private:
  void add_core_snapshot();
  std::unique_ptr<actions::ActionsFeature> make_actions();
  void start_game_bridge();
  void recheck_bridge(std::function<void()> done);
  json bridge_json() const;
  void wire_overlay_hooks();

  boost::asio::io_context& io_;
  AppOptions options_;
  boost::asio::thread_pool workers_;
  DataFolder folder_;
  GiftStore gifts_;
  SeenMessages seen_;
  EventBus bus_;
  Pipeline pipeline_;
  Router router_;
  SnapshotBuilder snapshot_;
  LiveConfig config_;
  ServiceStatus services_;
  stdio::KeyRequests keys_;
  std::unique_ptr<OverlayTimers> timers_;
  std::unique_ptr<LiveSource> source_;
  std::unique_ptr<actions::ActionsFeature> actions_;
  std::unique_ptr<media::MediaService> media_;
  std::unique_ptr<CommandContext> context_;
  control::ControlServer control_;
  bridge::GameBridge bridge_;
  overlays::OverlayHub hub_;
  overlays::OverlayServer overlay_server_;
  std::unique_ptr<overlays::OverlayContext> overlay_context_;
  std::vector<std::unique_ptr<overlays::OverlayModule>> overlay_modules_;
  uint16_t overlay_preferred_port_ = overlays::kDefaultOverlayPort;
  uint16_t ctrl_port_ = 0;
  bool stopped_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // work posted back checks it
};

}  // namespace tvx::live
