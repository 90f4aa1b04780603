/*
 * Runs the WebSocket server that games connect to and counts the games that have said hello. The
 * route hook gives each accepted upgrade a GameSession, whose hello raises the count in Shared and
 * whose close lowers it. Events and actions become one text frame each, sent to greeted sockets
 * only. After a failed listen, keep_trying arms a timer that tries the port again until attempt
 * succeeds or stop ends it. The code uses no locks, so calls belong on the io_context thread.
 */
#include "live-helper/bridge/game_bridge.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/system/system_error.hpp>
#include <algorithm>

#include "live-helper/bridge/bridge_protocol.h"

namespace tvx::live::bridge {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

loopback::Limits socket_limits(const BridgeLimits& l) {
  loopback::Limits s;
  s.max_sockets = l.max_clients;
  s.max_pending = l.max_pending;
  s.request_timeout = l.handshake_timeout;
  s.greeting_timeout = l.hello_timeout;
  s.max_frame_pending = l.max_frame;
  s.max_frame = l.max_frame;
  s.max_depth = l.max_depth;
  s.max_queue_frames = l.max_queue_frames;
  s.max_queue_bytes = l.max_queue_bytes;
  // Games are programs, not pages: whatever they name as Host, the Origin rule keeps web
  // pages out.
  s.check_host = false;
  return s;
}

}  // namespace

// Owned by the bridge and by its sessions. It owns the server, which owns the route hook, so the
// hook holds it weakly; a strong pointer there would be a cycle that keeps it alive.
struct GameBridge::Shared {
  Shared(asio::io_context& i, std::string v, GamesChanged c, BridgeLimits l)
      : io(i), version(std::move(v)), on_change(std::move(c)), limits(l), retry(i) {}
  asio::io_context& io;
  std::string version;
  GamesChanged on_change;
  BridgeLimits limits;
  std::unique_ptr<loopback::Server> server;
  uint16_t port = 0;
  std::size_t games = 0;
  bool stopped = false;
  // Trying again for a port another program held.
  asio::steady_timer retry;
  uint16_t wanted = 0;
  std::chrono::milliseconds pause{0};
  std::function<void(uint16_t)> bound;

  void games_changed() {
    if (!stopped && on_change) on_change(games);
  }
};

// One game's socket: pings at any time, one hello (which makes it a game).
class GameSession final : public loopback::Protocol {
 public:
  explicit GameSession(std::shared_ptr<GameBridge::Shared> shared) : shared_(std::move(shared)) {}

  bool greeted() const { return greeted_; }
  const std::string& game() const { return game_; }

  void on_text(loopback::Socket& socket, std::string_view text) override {
    auto frame = parse_game_frame(text, shared_->limits.max_depth);
    if (!frame) return;  // junk is ignored
    if (frame->kind == GameFrame::Kind::Ping) return socket.send(pong_frame(frame->id));
    if (greeted_) return;  // one hello per connection
    greeted_ = true;
    game_ = frame->game;
    socket.trust();
    ++shared_->games;
    // The count is already up and the welcome goes out before on_change runs, so a broadcast made
    // from on_change reaches this game after its welcome.
    socket.send(welcome_frame(shared_->version, shared_->port));
    shared_->games_changed();
  }

  void on_close(loopback::Socket&) override {
    // A socket that never said hello was not counted; lowering the count for it could wrap the
    // unsigned number.
    if (!greeted_) return;
    --shared_->games;
    shared_->games_changed();
  }

 private:
  std::shared_ptr<GameBridge::Shared> shared_;
  std::string game_;
  bool greeted_ = false;
};

GameBridge::GameBridge(asio::io_context& io, std::string version, GamesChanged on_change, BridgeLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(version), std::move(on_change), limits)) {
  loopback::Hooks hooks;
  hooks.origin_allowed = [](std::optional<std::string_view> origin) { return bridge_origin_allowed(origin); };
  hooks.route = [weak = std::weak_ptr<Shared>(shared_)](const loopback::Request& req) {
    auto shared = weak.lock();
    const std::string_view target = req.target();
    // A query is accepted and ignored: /?v=1 upgrades, /games is answered 400.
    if (!shared || !boost::beast::websocket::is_upgrade(req) || !(target == "/" || target.starts_with("/?")))
      return loopback::Route::respond(loopback::refusal(http::status::bad_request, "websocket on / only", req.version()));
    return loopback::Route::upgrade(std::make_shared<GameSession>(shared));
  };
  shared_->server = std::make_unique<loopback::Server>(io.get_executor(), socket_limits(limits), std::move(hooks));
}

GameBridge::~GameBridge() { stop(); }

uint16_t GameBridge::listen(uint16_t port) {
  std::string error;
  // No reuse_address: a port another program holds must make the bind fail, not be shared.
  auto bound = shared_->server->listen(port, false, &error);
  if (!bound) throw boost::system::system_error(asio::error::address_in_use, error);
  // For port 0 this is the port the system chose, which the welcome then reports.
  shared_->port = *bound;
  return *bound;
}

namespace {

void arm_retry(const std::shared_ptr<GameBridge::Shared>& shared);

// One attempt at the wanted port; on success the waiter hears of it once.
bool attempt(GameBridge::Shared& s) {
  if (s.stopped || !s.bound) return s.server->listening();
  auto port = s.server->listen(s.wanted, false);
  if (!port) return false;
  s.port = *port;
  // Drops the pending wait when try_now got the port before the timer did.
  s.retry.cancel();
  // Moved out first, so that a callback that calls stop does not destroy the function it is
  // running in.
  auto bound = std::move(s.bound);
  s.bound = nullptr;
  bound(*port);
  return true;
}

void arm_retry(const std::shared_ptr<GameBridge::Shared>& shared) {
  auto& s = *shared;
  s.retry.expires_after(s.pause);
  // The default limits give waits of 1, 2, 4, 8, 16, 30 and then 30 seconds each time.
  s.pause = std::min(s.pause * 2, s.limits.retry_max);
  s.retry.async_wait([weak = std::weak_ptr<GameBridge::Shared>(shared)](const boost::system::error_code& ec) {
    auto self = weak.lock();
    // The error code covers a cancelled wait; the other tests cover one that had already expired
    // when stop or try_now came.
    if (ec || !self || self->stopped || !self->bound) return;
    if (!attempt(*self)) arm_retry(self);
  });
}

}  // namespace

void GameBridge::keep_trying(uint16_t port, std::function<void(uint16_t)> bound) {
  auto& s = *shared_;
  if (s.stopped || s.server->listening()) return;
  s.wanted = port;
  s.bound = std::move(bound);
  s.pause = s.limits.retry_first;
  arm_retry(shared_);
}

bool GameBridge::try_now() {
  if (shared_->server->listening()) return true;
  return attempt(*shared_);
}

bool GameBridge::listening() const { return shared_->server->listening(); }

void GameBridge::fan_out(const std::string& frame, const std::string& game) {
  for (const auto& socket : shared_->server->sockets()) {
    // The cast holds because the route hook hands out only GameSession; another protocol on this
    // server would break it.
    const auto& session = static_cast<GameSession&>(socket->protocol());
    // An empty game means all of them; valid_game_id lets no game have an empty id.
    if (session.greeted() && (game.empty() || session.game() == game)) socket->send(frame);
  }
}

void GameBridge::broadcast_event(const std::string& name, const json& data) {
  if (shared_->games == 0) return;
  fan_out(event_frame(name, data), {});
}

void GameBridge::send_action(const json& action, const std::string& game) {
  if (shared_->games == 0) return;
  fan_out(action_frame(action), game);
}

void GameBridge::stop() {
  if (shared_->stopped) return;
  // Set before the server stops, so sockets closing on the way do not call on_change.
  shared_->stopped = true;
  shared_->retry.cancel();
  shared_->bound = nullptr;
  shared_->server->stop();
  shared_->games = 0;
}

std::size_t GameBridge::clients() const { return shared_->server->connections(); }
std::size_t GameBridge::games() const { return shared_->games; }
uint64_t GameBridge::dropped_slow_games() const { return shared_->server->dropped_slow_readers(); }

}  // namespace tvx::live::bridge
