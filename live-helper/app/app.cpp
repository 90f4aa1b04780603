/*
 * Builds the helper's parts on one io_context plus a worker pool, joins them by callbacks, starts
 * the listeners and shuts it all down. Live events go from the source into the pipeline; what is
 * emitted on the bus is broadcast to the control channel and, for some names, to the games.
 * Commands take the other way, from the control channel through the router to handlers that reach
 * the parts through a shared context. Blocking work is posted to the pool and posts its result
 * back when it has to touch shared state. The calls run construct, start, then shutdown, which the
 * destructor also makes.
 */
#include "live-helper/app/app.h"

#include <boost/asio/post.hpp>
#include <cstdio>

#include "core/app_identity.h"
#include "core/config.h"
#include "net/http_client.h"
#include "live-helper/app/client_profile.h"
#include "live-helper/bridge/bridge_protocol.h"
#include "platform/known_folders.h"
#include "platform/port_owner.h"
#include "live-helper/overlays/overlay_commands.h"
#include "live-helper/stdio/line_protocol.h"

namespace tvx::live {
namespace {
constexpr auto kKeyAnswerWait = std::chrono::seconds(30);

// An unset port becomes JSON null, so a reader can tell "not listening" from a port number.
json port_or_null(const std::optional<uint16_t>& p) { return p ? json(*p) : json(nullptr); }

// First match wins: the start option, then the settings, then "overlays" beside the executable.
// The last fallback is relative, so it depends on the working directory.
std::filesystem::path overlay_pages_dir(const AppOptions& options, const overlays::OverlaySettings& settings) {
  if (!options.overlay_pages.empty()) return options.overlay_pages;
  if (!settings.pages_dir.empty()) return settings.pages_dir;
  auto exe = platform::executable_path();
  return exe ? exe->parent_path() / "overlays" : std::filesystem::path("overlays");
}
}  // namespace

// Members are built in the header's declaration order, whatever the order here. `options` is moved
// into options_ early, so later initializers must read options_, and a part that uses another
// while being built has to be declared after it.
App::App(boost::asio::io_context& io, AppOptions options)
    : io_(io), options_(std::move(options)), workers_(options_.worker_threads), folder_(options_.data_dir),
      gifts_(folder_),
      seen_(folder_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }),
      pipeline_(io, bus_, gifts_),
      keys_(io, options_.write_line ? options_.write_line : [](std::string) { return false; }, kKeyAnswerWait),
      control_(io, options_.token, [this] { return snapshot_.build(); },
               [this](const std::string& cmd, const json& args, Reply reply) {
                 router_.dispatch(cmd, args, std::move(reply));
               },
               options_.limits),
      bridge_(io, app::kVersion,
              [this](std::size_t games) {
                // Store the count before emitting: bridge_json() reads it back from services_.
                services_.games = static_cast<int64_t>(games);
                bus_.emit("bridge", bridge_json());
              },
              options_.bridge_limits),
      overlay_server_(io, overlay_pages_dir(options_, overlays::overlay_settings_from(options_.config_file)),
                      [this] { return hub_.states(); }, options_.overlay_limits,
                      overlays::overlay_settings_from(options_.config_file).picture_hosts) {
  // The pipeline gets a plain pointer; seen_ is declared before pipeline_ and so is destroyed
  // after it.
  pipeline_.keep_seen(&seen_);
  tiktok::Sink sink;
  sink.on_event = [this](LiveEvent e) { pipeline_.ingest(std::move(e)); };
  sink.on_status = [this](const tiktok::StatusUpdate& s) {
    pipeline_.set_status({s.state, s.username, s.message});
    // The source is made before context_, so a status reported while it is being built finds no
    // context and skips the gift refresh.
    if (context_) refresh_stale_gifts_on_connect(*context_, s.state);
  };
  sink.on_room = [this](const tiktok::RoomInfo& r) {
    pipeline_.set_room(r.room_id, r.title, r.started_at_ms, r.viewers);
  };
  sink.on_log = [this](const std::string& level, const std::string& text) { pipeline_.log(level, text); };
  tiktok::Runtime runtime{io_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }};
  // SourceContext carries the config by reference; it must point at options_.config_file, which
  // lives as long as the App, not at a temporary.
  source_ = options_.make_source(SourceContext{runtime, std::move(sink), options_.config_file});

  actions_ = make_actions();
  media_ = std::make_unique<media::MediaService>(
      io_, [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); }, options_.data_dir,
      options_.config_file);
  timers_ = std::make_unique<OverlayTimers>(
      io_, bus_, config_, gifts_, folder_,
      [this](std::string type, std::string text) { pipeline_.log(std::move(type), std::move(text)); },
      options_.timer_options);
  context_ = std::make_unique<CommandContext>(
      CommandContext{io_, bus_, pipeline_, *source_, gifts_, config_, services_});
  // Non-owning pointers. context_ is declared after the parts it points to, so it is destroyed
  // before them.
  context_->actions = &actions_->runner();
  context_->timers = timers_.get();
  context_->media = media_.get();
  context_->recheck_bridge = [this](std::function<void()> done) { recheck_bridge(std::move(done)); };
  register_all_commands(router_, *context_);
  bus_.on_emit([this](const std::string& name, const json& data) {
    control_.broadcast(name, data);
    if (bridge::forwarded_to_games(name)) bridge_.broadcast_event(name, data);
  });
  add_core_snapshot();
  snapshot_.add([this](json& s) { timers_->add_snapshot(s); });
  snapshot_.add([this](json& s) { media_->fill_snapshot(s); });

  const auto overlay_settings = overlays::overlay_settings_from(options_.config_file);
  // A port given as an option beats the settings: option 9000 with settings 8687 prefers 9000, and
  // an unset option leaves 8687.
  overlay_preferred_port_ = options_.overlay_port.value_or(overlay_settings.port);
  // The hub reaches the server only through these three calls: push a state, push an event, and
  // ask whether any page is connected to the feed.
  hub_.set_sinks([this](const std::string& id, const json& state) { overlay_server_.push_state(id, state); },
                 [this](const std::string& type, const json& data) { overlay_server_.push_event(type, data); },
                 [this] { return overlay_server_.feed_clients() > 0; });
  overlay_context_ = std::make_unique<overlays::OverlayContext>(
      overlays::OverlayContext{io_, bus_, router_, hub_, config_, folder_, pipeline_, gifts_, snapshot_});
  overlays::register_overlay_commands(*overlay_context_);
  overlays::forward_stream_events(*overlay_context_);
  overlay_modules_ = overlays::make_overlay_modules(*overlay_context_);
  for (auto& module : overlay_modules_) hub_.add(*module);
  wire_overlay_hooks();
}

// The timers' pages (countdown, mission, auction, giftJar, spin) as overlay modules, so a page
// that connects gets their state in its first frame like every other overlay's.
namespace {
// Adapts one timer page to the module interface. It keeps no state of its own: the id given at
// construction is also the key under which the timers are asked for the page's state.
class TimerPage final : public overlays::OverlayModule {
 public:
  TimerPage(std::string id, const OverlayTimers& timers) : OverlayModule(std::move(id)), timers_(timers) {}
  json state() const override { return timers_.overlay_state(id()); }

 private:
  const OverlayTimers& timers_;
};
}  // namespace

// The one place where the timers, the gift jar, the wheels and the event matcher meet the rest
// of the helper: running actions (the action runner), WIN points (the WIN record, moved through
// its own command so its event and file follow) and the overlay pages (the hub).
void App::wire_overlay_hooks() {
  for (const char* id : {"mission", "auction", "countdown", "giftJar", "spin"}) {
    // The vector owns the pages while the hub is given references. Growing the vector moves the
    // pointers, not the pages, so those references stay good.
    overlay_modules_.push_back(std::make_unique<TimerPage>(id, *timers_));
    hub_.add(*overlay_modules_.back());
  }
  // Shared by the timers' hooks and the actions' hook, so both change the score by the same route.
  // A refused command is only logged; the caller is not told.
  auto add_win = [this](int64_t delta) {
    router_.dispatch("win.add", json{{"delta", delta}}, [this](CommandResult r) {
      if (!r.ok) pipeline_.log("error", "เปลี่ยนคะแนน WIN ไม่ได้: " + r.error);
    });
  };
  OverlayHooks hooks;
  hooks.run_actions = [this](const std::vector<std::string>& ids, const std::string& username) {
    actions_->runner().run_ids(ids, username);
  };
  hooks.add_win = add_win;
  // The state passed in is ignored: the page is looked up by id and the hub is given the module
  // itself. An id that matches no module publishes nothing.
  hooks.publish = [this](const std::string& page, const json&) {
    for (const auto& m : overlay_modules_)
      if (m->id() == page) hub_.publish(*m);
  };
  timers_->set_hooks(std::move(hooks));
  actions_->set_win_hook([add_win](int delta) { add_win(delta); });
}

// Runs before any member is destroyed, so the pool is joined while the parts its jobs use still
// exist. After an explicit shutdown() this does nothing.
App::~App() { shutdown(); }

std::unique_ptr<actions::ActionsFeature> App::make_actions() {
  // The one HTTP client of the process, trusting the same authority file as the TikTok client.
  Config http_config;
  if (options_.config_file.is_object()) {
    // A missing or non-string "caFile" leaves the default authorities in place.
    auto ca = options_.config_file.find("caFile");
    if (ca != options_.config_file.end() && ca->is_string()) http_config.ca_file = ca->get<std::string>();
  }
  return std::make_unique<actions::ActionsFeature>(
      io_, bus_, config_,
      [this](const stdio::KeyJob& job, std::function<void(stdio::KeyOutcome)> done) { keys_.send(job, std::move(done)); },
      [this](std::function<void()> job) { boost::asio::post(workers_, std::move(job)); },
      [http_config](const HttpRequest& request) { return HttpClient::shared(http_config).send(request); },
      [this](const std::string& type, const std::string& text) { pipeline_.log(type, text); });
}

void App::add_core_snapshot() {
  // The lambda runs when a snapshot is built, not here, so it reports the values of that moment.
  snapshot_.add([this](json& s) {
    s["status"] = status_json(pipeline_.status());
    s["stats"] = stats_json(pipeline_.stats());
    s["logs"] = pipeline_.logs_json();
    s["bridge"] = bridge_json();
    s["overlayOk"] = services_.overlay_ok;
    // Left out, not null, when there is no overlay port. On a fallback port it is present although
    // overlayOk is false.
    if (services_.overlay_port) s["overlayBase"] = "http://127.0.0.1:" + std::to_string(*services_.overlay_port);
    s["version"] = app::kVersion;
    s["tiktokClient"] = source_->available();
  });
}

json App::bridge_json() const {
  return json{{"ok", services_.bridge_ok}, {"games", services_.games}, {"port", port_or_null(services_.bridge_port)}};
}

// A busy port is not fatal here: the exception is caught and the rest of the helper starts without
// the games.
void App::start_game_bridge() {
  const uint16_t wanted = bridge::bridge_port_from(options_.config_file);
  try {
    services_.bridge_port = bridge_.listen(wanted);
    services_.bridge_ok = true;
  } catch (const std::exception& e) {
    // Another program holds the port: games cannot reach us until it lets go; the bridge keeps
    // trying, and the pre-game check says who holds it.
    services_.bridge_port = wanted;
    // bridge_port already holds the wanted port although nothing listens on it; recheck_bridge
    // needs that number to look up the holder, and bridge_ok tells the two cases apart.
    services_.bridge_ok = false;
    pipeline_.log("warn", "พอร์ตเกม " + std::to_string(wanted) + " ถูกโปรแกรมอื่นใช้อยู่ (" + e.what() + ")");
    bridge_.keep_trying(wanted, [this](uint16_t port) {
      services_.bridge_port = port;
      services_.bridge_ok = true;
      services_.bridge_holder.clear();
      pipeline_.log("success", "พอร์ตเกม " + std::to_string(port) + " ว่างแล้ว เกมเชื่อมต่อได้");
      // Emitted last, so the event carries the new port and ok state.
      bus_.emit("bridge", bridge_json());
    });
    // Nobody waits for this one; it is run to fill in bridge_holder.
    recheck_bridge([] {});
  }
}

// `done` runs inside this call when the retry succeeds or no port is known, otherwise later on the
// loop. Callers must cope with both.
void App::recheck_bridge(std::function<void()> done) {
  if (bridge_.try_now() || !services_.bridge_port) return done();
  // Reading the system's socket tables takes a moment: off the loop.
  boost::asio::post(workers_, [this, alive = std::weak_ptr<int>(alive_), port = *services_.bridge_port,
                                done = std::move(done)]() mutable {
    // On a worker: uses the copied port and leaves services_ alone, which belongs to the loop.
    auto owner = platform::tcp_port_owner(port);
    boost::asio::post(io_, [this, alive, name = owner ? owner->name : std::string(), done = std::move(done)] {
      // shutdown() joins the pool but not the io_context, so this handler may still be queued
      // after the App is destroyed; alive_ expires with it.
      if (alive.expired()) return;  // the helper is gone
      // The bridge may have got the port during the lookup, which would make the name stale. An
      // unknown owner stores an empty name.
      if (!services_.bridge_ok) services_.bridge_holder = name;
      done();
    });
  });
}

// The control channel comes first because its failure throws, before the other listeners are
// opened. Problems further down are logged and the start goes on.
uint16_t App::start() {
  ctrl_port_ = control_.listen(options_.ctrl_port);
  start_game_bridge();
  const auto overlay = overlay_server_.listen(overlay_preferred_port_);
  services_.overlay_port = overlay.port;
  // True only on the preferred port. With 8687 taken and 8690 used instead, the port is 8690 and
  // overlay_ok is false.
  services_.overlay_ok = overlay.port && overlay.preferred;
  if (!overlay.port) {
    pipeline_.log("error", "เปิดเซิร์ฟเวอร์ Overlay ไม่ได้");
  } else if (!overlay.preferred) {
    pipeline_.log("warn", "พอร์ต Overlay " + std::to_string(overlay_preferred_port_) +
                              " ถูกโปรแกรมอื่นใช้งานอยู่ — ใช้พอร์ต " + std::to_string(*overlay.port) + " แทน");
  }
  if (!source_->available()) pipeline_.log("warn", kNoTikTokClient);
  if (auto error = media_->start()) pipeline_.log("warn", "เปิดช่องเล่นเสียงของระบบไลฟ์ไม่ได้: " + *error);
  // A newer client profile applies from the next start; without one the defaults serve.
  boost::asio::post(workers_, [folder = folder_, config = options_.config_file] {
    // The job holds copies of the folder and config and reports to stderr, so it touches neither
    // the App nor the pipeline from a worker.
    if (auto error = refresh_client_profile(folder, config))
      std::fprintf(stderr, "tvx-live: client profile not updated: %s\n", error->c_str());
  });
  return ctrl_port_;
}

// Meaningful only after start(): before it, ctrl is 0 and the other ports are null.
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
  // Set before the work begins, so a call made from within one of these steps returns at once.
  stopped_ = true;
  keys_.fail_all("closed");
  if (source_) source_->disconnect();
  // After the disconnect, so no new events from the source extend a streak, and before the servers
  // stop, so what it emits can still be broadcast.
  pipeline_.finish_streaks();
  // Saved while the pool still runs, since seen_ was given a runner that posts to it.
  seen_.save(true);
  if (timers_) timers_->stop();
  control_.stop();
  bridge_.stop();
  overlay_server_.stop();
  if (media_) media_->stop();
  // stop() drops jobs that have not begun; join() waits for those running, so a profile fetch in
  // progress delays the exit until it ends.
  workers_.stop();
  workers_.join();
}

}  // namespace tvx::live
