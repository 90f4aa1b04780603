#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/core/json.h"
#include "live-helper/app/live_source.h"
#include "live-helper/app/snapshot.h"
#include "live-helper/commands/command_context.h"
#include "live-helper/commands/router.h"
#include "live-helper/control/control_server.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/pipeline.h"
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

  // Starts the control channel; returns its port. Throws boost::system::system_error.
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
  media::MediaService& media() { return *media_; }

 private:
  void add_core_snapshot();

  boost::asio::io_context& io_;
  AppOptions options_;
  boost::asio::thread_pool workers_;
  DataFolder folder_;
  GiftStore gifts_;
  EventBus bus_;
  Pipeline pipeline_;
  Router router_;
  SnapshotBuilder snapshot_;
  LiveConfig config_;
  ServiceStatus services_;
  stdio::KeyRequests keys_;
  std::unique_ptr<LiveSource> source_;
  std::unique_ptr<media::MediaService> media_;
  std::unique_ptr<CommandContext> context_;
  control::ControlServer control_;
  uint16_t ctrl_port_ = 0;
  bool stopped_ = false;
};

}  // namespace tvx::live
