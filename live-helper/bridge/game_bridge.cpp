/*
 * Accepts loopback sockets, upgrades them to WebSocket and passes events and actions to the games
 * behind them. A session reads the HTTP request, checks path and origin, accepts the upgrade, then
 * waits for a hello; until that hello it gets no events or actions. The bridge and its sessions
 * share one Shared object with the session list, the game count and the stopped flag. There are no
 * locks, so everything must run on the io_context thread. Pending handlers own their session,
 * which lets it leave the list while operations are still finishing.
 */
#include "live-helper/bridge/game_bridge.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "live-helper/bridge/bridge_protocol.h"

namespace tvx::live::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Held by the bridge, every session and the pending accept handler, so it can outlive the bridge.
// The constructor fills it by position, so a new or moved field must be matched there.
struct GameBridge::Shared {
  asio::io_context& io;
  std::string version;
  GamesChanged on_change;
  BridgeLimits limits;
  uint16_t port = 0;
  std::list<std::shared_ptr<GameSession>> sessions;
  std::size_t games = 0;
  // Counts only sessions closed for a full queue, not ordinary disconnects.
  uint64_t dropped = 0;
  bool stopped = false;

  // Silent once stopped, so the owner is not called back while it is being torn down.
  void games_changed() {
    if (!stopped && on_change) on_change(games);
  }
};

class GameSession : public std::enable_shared_from_this<GameSession> {
 public:
  GameSession(tcp::socket socket, std::shared_ptr<GameBridge::Shared> shared)
      : ws_(std::move(socket)), shared_(std::move(shared)), hello_timer_(shared_->io) {}

  // `self` is this session's place in the list, which lets close() erase it without a search. List
  // iterators stay valid when other sessions come and go.
  void start(std::list<std::shared_ptr<GameSession>>::iterator self) {
    self_ = self;
    parser_.header_limit(8 * 1024);
    // Bounds the wait for the HTTP request, so a silent socket cannot hold one of the max_clients
    // places for long.
    beast::get_lowest_layer(ws_).expires_after(shared_->limits.handshake_timeout);
    http::async_read(ws_.next_layer(), buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  bool greeted() const { return greeted_; }
  const std::string& game() const { return game_; }

  void send(std::shared_ptr<const std::string> frame) {
    if (closed_) return;
    const auto& lim = shared_->limits;
    // The frame being written stays in the queue until on_write, so it counts too. With the
    // default limits, a send that finds 512 frames queued drops the game, as does a single frame
    // over 512 KiB.
    if (queue_.size() >= lim.max_queue_frames || queued_bytes_ + frame->size() > lim.max_queue_bytes) {
      ++shared_->dropped;  // a game that does not read is dropped; it may connect again
      close();
      return;
    }
    queued_bytes_ += frame->size();
    queue_.push_back(std::move(frame));
    // A websocket stream allows one write at a time; if one is running, on_write picks this frame
    // up later.
    if (!writing_) write_next();
  }

  // Safe to repeat: closing the socket ends the pending operations with errors, and their handlers
  // call close() again. The session leaves the list and the count before the callback runs, so the
  // owner sees the new numbers.
  void close() {
    if (closed_) return;
    closed_ = true;
    hello_timer_.cancel();
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    // stop() has already emptied the list and reset the count, so there is nothing left to undo.
    if (shared_->stopped) return;
    auto shared = shared_;  // erase may release this object
    const bool was_game = greeted_;
    if (was_game) --shared->games;
    shared->sessions.erase(self_);
    if (was_game) shared->games_changed();
  }

 private:
  void on_request(beast::error_code ec) {
    if (ec) return close();
    const auto& req = parser_.get();
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    const std::string_view target(req.target().data(), req.target().size());
    // "/" and "/?x=1" are accepted; "/game" or a plain HTTP request gets a 400.
    if (!websocket::is_upgrade(req) || !(target == "/" || target.starts_with("/?"))) {
      return refuse(http::status::bad_request);
    }
    if (!bridge_origin_allowed(origin)) return refuse(http::status::forbidden);
    // The websocket stream has its own timeouts, set on the next line; the deadline of the TCP
    // layer must be off or it would cut a healthy connection.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(shared_->limits.max_frame);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code e) { self->on_accept(e); });
  }

  void refuse(http::status status) {
    // async_write does not copy the response, so the handler holds it until the write is done.
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain");
    res->body() = status == http::status::forbidden ? "origin not allowed\n" : "websocket on / only\n";
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(ws_.next_layer(), *res,
                      [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
  }

  void on_accept(beast::error_code ec) {
    if (ec) return close();
    hello_timer_.expires_after(shared_->limits.hello_timeout);
    // The weak pointer keeps the timer from prolonging the session's life. A cancel can come too
    // late for a handler that is already queued, hence the check of greeted_ as well.
    hello_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& e) {
      auto self = weak.lock();
      if (!e && self && !self->greeted_) self->close();
    });
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec || closed_) return close();  // includes a frame over the size limit
    if (ws_.got_text()) handle(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());  // binary frames carry nothing for us
    // handle() can close the session through a full queue, so the flag is tested again before the
    // next read.
    if (!closed_) read();
  }

  void handle(const std::string& text) {
    auto frame = parse_game_frame(text, shared_->limits.max_depth);
    if (!frame) return;  // junk is ignored
    if (frame->kind == GameFrame::Kind::Ping) {
      send(std::make_shared<const std::string>(pong_frame(frame->id)));
      return;
    }
    if (greeted_) return;  // one hello per connection
    // The flag and the count are set before the welcome is sent, because send() may close the
    // session and close() counts down only greeted ones. The welcome is also queued before
    // games_changed(), so it precedes anything the callback sends.
    greeted_ = true;
    game_ = frame->game;
    hello_timer_.cancel();
    ++shared_->games;
    send(std::make_shared<const std::string>(welcome_frame(shared_->version, shared_->port)));
    shared_->games_changed();
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    // The buffer only points into the front frame, which therefore stays queued until on_write
    // removes it.
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(beast::error_code ec) {
    writing_ = false;
    if (ec || closed_) return close();
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) write_next();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<GameBridge::Shared> shared_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  asio::steady_timer hello_timer_;
  std::list<std::shared_ptr<GameSession>>::iterator self_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  std::string game_;
  bool greeted_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

GameBridge::GameBridge(asio::io_context& io, std::string version, GamesChanged on_change, BridgeLimits limits)
    : shared_(std::make_shared<Shared>(Shared{io, std::move(version), std::move(on_change), limits, 0, {}, 0, 0, false})), acceptor_(io) {}

// Does nothing more if stop() was called earlier.
GameBridge::~GameBridge() { stop(); }

uint16_t GameBridge::listen(uint16_t port) {
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(ep.protocol());
  // No reuse_address: a port another program holds must make the bind fail, not be shared.
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, because port 0 lets the system choose; the welcome frame reports
  // this number.
  shared_->port = acceptor_.local_endpoint().port();
  accept();
  return shared_->port;
}

void GameBridge::accept() {
  // A cancelled accept may complete after the bridge is gone. The handler therefore owns `shared`
  // and tests stopped before it touches `this`.
  acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    if (shared->stopped) return;
    if (!ec) {
      // Sockets that have not said hello count too: with the default of 16, the next one is closed
      // without an HTTP answer.
      if (shared->sessions.size() >= shared->limits.max_clients) {
        beast::error_code ignored;
        socket.close(ignored);  // full: refuse rather than grow
      } else {
        auto session = std::make_shared<GameSession>(std::move(socket), shared);
        // The session must be in the list before start(), which needs its iterator.
        shared->sessions.push_back(session);
        session->start(std::prev(shared->sessions.end()));
      }
    }
    accept();
  });
}

// All receivers share one serialised frame. `current` holds a reference of its own, so a session
// dropped inside send() lives until the call returns.
void GameBridge::fan_out(std::shared_ptr<const std::string> frame, const std::string& game) {
  auto& sessions = shared_->sessions;
  for (auto it = sessions.begin(); it != sessions.end();) {
    auto current = *it++;  // send() may drop (erase) this session, never another
    if (current->greeted() && (game.empty() || current->game() == game)) current->send(frame);
  }
}

void GameBridge::broadcast_event(const std::string& name, const json& data) {
  // With no greeted game the event is not even serialised.
  if (shared_->games == 0) return;
  fan_out(std::make_shared<const std::string>(event_frame(name, data)), {});
}

void GameBridge::send_action(const json& action, const std::string& game) {
  if (shared_->games == 0) return;
  fan_out(std::make_shared<const std::string>(action_frame(action)), game);
}

void GameBridge::stop() {
  if (shared_->stopped) return;
  beast::error_code ec;
  acceptor_.close(ec);
  // Set before the sessions are closed, so that each close() skips the erase and the callback. The
  // sessions are moved to a local list first, which keeps them alive through the loop.
  shared_->stopped = true;
  auto sessions = std::move(shared_->sessions);
  shared_->sessions.clear();
  shared_->games = 0;
  for (auto& s : sessions) s->close();
}

std::size_t GameBridge::clients() const { return shared_->sessions.size(); }
std::size_t GameBridge::games() const { return shared_->games; }
uint64_t GameBridge::dropped_slow_games() const { return shared_->dropped; }

}  // namespace tvx::live::bridge
