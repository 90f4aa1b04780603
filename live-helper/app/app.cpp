#include "live-helper/app/app.h"

#include <boost/asio/post.hpp>

#include "host/core/app_identity.h"
#include "host/platform/known_folders.h"
#include "live-helper/overlays/overlay_commands.h"
#include "live-helper/stdio/line_protocol.h"

namespace tvx::live {
namespace {
constexpr auto kKeyAnswerWait = std::chrono::seconds(30);

json port_or_null(const std::optional<uint16_t>& p) { return p ? json(*p) : json(nullptr); }

std::filesystem::path overlay_pages_dir(const AppOptions& options, const overlays::OverlaySettings& settings) {
  if (!options.overlay_pages.empty()) return options.overlay_pages;
  if (!settings.pages_dir.empty()) return settings.pages_dir;
  auto exe = platform::executable_path();
  return exe ? exe->parent_path() / "overlays" : std::filesystem::path("overlays");
}
}  // namespace

App::App(boost::asio::io_context& io, AppOptions options)
    : io_(io), options_(std::move(options)), workers_(options_.worker_threads), folder_(options_.data_dir),
      gifts_(folder_), pipeline_(io, bus_, gifts_),
      keys_(io, options_.write_line ? options_.write_line : [](std::string) { return false; }, kKeyAnswerWait),
      control_(io, options_.token, [this] { return snapshot_.build(); },
               [this](const std::string& cmd, const json& args, Reply reply) {
                 router_.dispatch(cmd, args, std::move(reply));
               },
               options_.limits),
      overlay_server_(io, overlay_pages_dir(options_, overlays::overlay_settings_from(options_.config_file)),
                      [this] { return hub_.states(); }, options_.overlay_limits) {
  tiktok::Sink sink;
  sink.on_event = [this](LiveEvent e) { pipeline_.ingest(std::move(e)); };
  sink.on_status = [this](const tiktok::StatusUpdate& s) { pipeline_.set_status({s.state, s.username, s.message}); };
  sink.on_room = [this](const tiktok::RoomInfo& r) {
    pipeline_.set_room(r.room_id, r.title, r.started_at_ms, r.viewers);
  };
  sink.on_log = [this](const std::string& level, const std::string& text) { pipeline_.log(level, text); };
  tiktok::Runtime runtime{io_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }};
  source_ = options_.make_source(SourceContext{runtime, std::move(sink), options_.config_file});

  context_ = std::make_unique<CommandContext>(
      CommandContext{io_, bus_, pipeline_, *source_, gifts_, config_, services_});
  register_all_commands(router_, *context_);
  bus_.on_emit([this](const std::string& name, const json& data) { control_.broadcast(name, data); });
  add_core_snapshot();

  const auto overlay_settings = overlays::overlay_settings_from(options_.config_file);
  overlay_preferred_port_ = options_.overlay_port.value_or(overlay_settings.port);
  hub_.set_sinks([this](const std::string& id, const json& state) { overlay_server_.push_state(id, state); },
                 [this](const std::string& type, const json& data) { overlay_server_.push_event(type, data); });
  overlay_context_ = std::make_unique<overlays::OverlayContext>(
      overlays::OverlayContext{io_, bus_, router_, hub_, config_, folder_, pipeline_, gifts_, snapshot_});
  overlays::register_overlay_commands(*overlay_context_);
  overlays::forward_stream_events(*overlay_context_);
  overlay_modules_ = overlays::make_overlay_modules(*overlay_context_);
  for (auto& module : overlay_modules_) hub_.add(*module);
}

App::~App() { shutdown(); }

void App::add_core_snapshot() {
  snapshot_.add([this](json& s) {
    s["status"] = status_json(pipeline_.status());
    s["stats"] = stats_json(pipeline_.stats());
    s["logs"] = pipeline_.logs_json();
    s["bridge"] = json{{"ok", services_.bridge_ok}, {"games", services_.games}, {"port", port_or_null(services_.bridge_port)}};
    s["overlayOk"] = services_.overlay_ok;
    if (services_.overlay_port) s["overlayBase"] = "http://127.0.0.1:" + std::to_string(*services_.overlay_port);
    s["version"] = app::kVersion;
    s["tiktokClient"] = source_->available();
  });
}

uint16_t App::start() {
  ctrl_port_ = control_.listen(options_.ctrl_port);
  const auto overlay = overlay_server_.listen(overlay_preferred_port_);
  services_.overlay_port = overlay.port;
  services_.overlay_ok = overlay.port && overlay.preferred;
  if (!overlay.port) {
    pipeline_.log("error", "เปิดเซิร์ฟเวอร์ Overlay ไม่ได้");
  } else if (!overlay.preferred) {
    pipeline_.log("warn", "พอร์ต Overlay " + std::to_string(overlay_preferred_port_) +
                              " ถูกโปรแกรมอื่นใช้งานอยู่ — ใช้พอร์ต " + std::to_string(*overlay.port) + " แทน");
  }
  if (!source_->available()) pipeline_.log("warn", kNoTikTokClient);
  return ctrl_port_;
}

json App::ready_info() const {
  return json{{"ctrl", ctrl_port_},
              {"overlay", port_or_null(services_.overlay_port)},
              {"bridge", port_or_null(services_.bridge_port)},
              {"bridgeOk", services_.bridge_ok},
              {"overlayOk", services_.overlay_ok},
              {"version", app::kVersion}};
}

void App::on_input_line(const std::string& line) {
  if (auto reply = stdio::parse_key_reply(line)) keys_.on_reply(*reply);
}

void App::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  keys_.fail_all("closed");
  if (source_) source_->disconnect();
  pipeline_.finish_streaks();
  control_.stop();
  overlay_server_.stop();
  workers_.stop();
  workers_.join();
}

}  // namespace tvx::live
