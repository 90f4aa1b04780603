#include "live-helper/app/app.h"

#include <boost/asio/post.hpp>

#include "host/core/app_identity.h"
#include "live-helper/stdio/line_protocol.h"

namespace tvx::live {
namespace {
constexpr auto kKeyAnswerWait = std::chrono::seconds(30);

json port_or_null(const std::optional<uint16_t>& p) { return p ? json(*p) : json(nullptr); }
}  // namespace

App::App(boost::asio::io_context& io, AppOptions options)
    : io_(io), options_(std::move(options)), workers_(options_.worker_threads), folder_(options_.data_dir),
      gifts_(folder_), pipeline_(io, bus_, gifts_),
      keys_(io, options_.write_line ? options_.write_line : [](std::string) { return false; }, kKeyAnswerWait),
      control_(io, options_.token, [this] { return snapshot_.build(); },
               [this](const std::string& cmd, const json& args, Reply reply) {
                 router_.dispatch(cmd, args, std::move(reply));
               },
               options_.limits) {
  tiktok::Sink sink;
  sink.on_event = [this](LiveEvent e) { pipeline_.ingest(std::move(e)); };
  sink.on_status = [this](const tiktok::StatusUpdate& s) { pipeline_.set_status({s.state, s.username, s.message}); };
  sink.on_room = [this](const tiktok::RoomInfo& r) {
    pipeline_.set_room(r.room_id, r.title, r.started_at_ms, r.viewers);
  };
  sink.on_log = [this](const std::string& level, const std::string& text) { pipeline_.log(level, text); };
  tiktok::Runtime runtime{io_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }};
  source_ = options_.make_source(SourceContext{runtime, std::move(sink), options_.config_file});

  media_ = std::make_unique<media::MediaService>(
      io_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }, options_.data_dir,
      options_.config_file);
  context_ = std::make_unique<CommandContext>(
      CommandContext{io_, bus_, pipeline_, *source_, gifts_, config_, services_});
  context_->media = media_.get();
  register_all_commands(router_, *context_);
  bus_.on_emit([this](const std::string& name, const json& data) { control_.broadcast(name, data); });
  add_core_snapshot();
  snapshot_.add([this](json& s) { media_->fill_snapshot(s); });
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
  if (!source_->available()) pipeline_.log("warn", kNoTikTokClient);
  if (auto error = media_->start()) pipeline_.log("warn", "เปิดช่องเล่นเสียงของระบบไลฟ์ไม่ได้: " + *error);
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
  if (media_) media_->stop();
  workers_.stop();
  workers_.join();
}

}  // namespace tvx::live
