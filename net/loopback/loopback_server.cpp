/*
 * Serves HTTP and WebSocket on a loopback address, driven by asynchronous handlers on one
 * executor. An accepted socket becomes a Connection, which reads requests, asks the route hook and
 * either answers or upgrades; after that it reads messages one at a time and reports each to its
 * Protocol. Server::State owns the connections in a list and each Connection holds the State, a
 * cycle that close() or stop() breaks. A connection is pending until trust() is called, and
 * pending ones can be evicted for newcomers. Nothing here is locked, so Server and Socket calls
 * belong on the executor's thread.
 */
#include "net/loopback/loopback_server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <list>

#include "core/json_depth.h"
#include "net/loopback/coalescing_stream.h"
#include "net/loopback/loopback_rules.h"

namespace tvx::loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// A large message's buffer is given back instead of being kept for the next small one.
constexpr std::size_t kKeptReadBuffer = 64 * 1024;
// Until a message has its place in the large-message budget it is read in pieces this small,
// so it asks for its place soon after it passes the large size.
constexpr std::size_t kReadPiece = 64 * 1024;
}  // namespace

Route Route::respond(Response res, bool trusted) {
  Route r;
  r.kind = Kind::Respond;
  r.response = std::move(res);
  r.trusted = trusted;
  return r;
}

Route Route::upgrade(std::shared_ptr<Protocol> protocol, bool trusted) {
  Route r;
  r.kind = Kind::Upgrade;
  r.protocol = std::move(protocol);
  r.trusted = trusted;
  return r;
}

// Refusals turn keep-alive off, so write() closes the connection once one is sent. The body ends
// in a newline; an empty text gives just that newline.
Response refusal(http::status status, std::string_view text, unsigned version) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = std::string(text);
  if (res.body().empty() || res.body().back() != '\n') res.body() += '\n';
  res.prepare_payload();
  return res;
}

class Connection;

// Kept alive by its handlers and connections as well as by Server, so a handler that runs after
// the Server is gone still finds `stopped` set.
struct Server::State : std::enable_shared_from_this<Server::State> {
  State(asio::any_io_executor e, Limits l, Hooks h)
      : executor(std::move(e)), limits(normalised(l)), hooks(std::move(h)), acceptor(executor), retry(executor) {
    if (limits.large_message_bytes > 0) large = LargeMessageBudget::make(limits.max_large_message_bytes);
  }

  void accept();
  void admit(tcp::socket socket);

  asio::any_io_executor executor;
  Limits limits;
  Hooks hooks;
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::shared_ptr<LargeMessageBudget> large;  // none: messages are not budgeted
  std::list<std::shared_ptr<Connection>> all;
  // Raw pointers, valid because close() takes a connection out of here before dropping it from
  // `all`.
  std::list<Connection*> pending;  // oldest first
  std::size_t websockets = 0;
  uint64_t dropped = 0;
  uint64_t evicted = 0;
  uint16_t port = 0;
  bool accepting = false;
  bool stopped = false;
};

class Connection final : public Socket, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Server::State> state)
      : ws_(std::move(socket)), state_(std::move(state)), greeting_(state_->executor) {}

  void start(std::list<std::shared_ptr<Connection>>::iterator self) {
    self_ = self;
    state_->pending.push_back(this);
    pending_at_ = std::prev(state_->pending.end());
    in_pending_ = true;
    read_request();
  }

  bool is_open_socket() const { return open_ && !closed_; }

  // Socket
  void send(std::string_view text) override {
    if (room_for(text.size())) ws_.next_layer().write_text_message(text);
  }
  void send(std::shared_ptr<const std::string> text) override {
    if (text && room_for(text->size())) ws_.next_layer().write_text_message(std::move(text));
  }
  std::size_t backlog_bytes() const override { return ws_.next_layer().backlog_bytes(); }
  std::size_t waiting_messages() const override { return ws_.next_layer().backlog_messages(); }

  // Leaves the pending list, so the connection can no longer be evicted, and lifts the smaller
  // message size limit. Before the upgrade there is no limit to lift yet; upgrade() then picks it
  // from trusted_.
  void trust() override {
    if (trusted_) return;
    trusted_ = true;
    leave_pending();
    greeting_.cancel();
    if (upgraded_) ws_.read_message_max(state_->limits.max_frame);
  }
  bool trusted() const override { return trusted_; }

  // Ends the connection at once, without a closing handshake. closed_ is set first, so a callback
  // that closes again returns early and handlers still to come see it. on_close runs only if
  // on_open was reached.
  void close() override {
    if (closed_) return;
    closed_ = true;
    greeting_.cancel();
    beast::error_code ec;
    auto& sock = tcp_stream().socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    ws_.next_layer().discard_pending();  // what never went out is given back at once
    place_.reset();
    if (state_->stopped) return;  // stop() forgets every connection itself, without callbacks
    // Erasing from `all` may drop the last owner, so this reference keeps the object alive to the
    // end of the call.
    auto keep = shared_from_this();
    leave_pending();
    if (upgraded_) --state_->websockets;
    if (protocol_ && open_) protocol_->on_close(*this);
    state_->all.erase(self_);
  }

  // Starts the WebSocket closing handshake, whose close frame goes out behind what is already
  // buffered; close() follows when it ends, well or not. closing_ prevents a second async_close.
  void close_after_flush() override {
    if (closed_ || closing_) return;
    if (!open_) return close();
    closing_ = true;
    ws_.async_close(websocket::close_code::going_away,
                    [self = shared_from_this()](beast::error_code) { self->close(); });
  }
  bool closed() const override { return closed_; }

  void pause_reading() override { paused_ = true; }
  // Reads only if a read was held back meanwhile. Pausing and resuming inside on_text starts
  // nothing here, as on_message() itself reads on afterwards, which keeps to one read at a time.
  void resume_reading() override {
    if (!paused_) return;
    paused_ = false;
    if (read_wanted_ && !closed_) {
      read_wanted_ = false;
      read_message();
    }
  }

  std::shared_ptr<LargeMessageBudget::Place> message_place() override { return place_; }
  const std::string& target() const override { return target_; }
  Protocol& protocol() override { return *protocol_; }
  std::weak_ptr<Socket> weak() override { return std::weak_ptr<Socket>(shared_from_this()); }

 private:
  beast::tcp_stream& tcp_stream() { return beast::get_lowest_layer(ws_); }

  // Whether a message of `size` bytes may be queued; a reader that does not keep up is dropped
  // instead (it reconnects and starts afresh).
  bool room_for(std::size_t size) {
    if (closed_ || !open_) return false;
    const auto& lim = state_->limits;
    auto& out = ws_.next_layer();
    if (out.failed()) {
      close();
      return false;
    }
    // The count leaves out messages in the write in progress, while the byte total includes them.
    // With a byte limit of 1000 and 900 held, 100 more pass and 101 close the connection.
    if (out.backlog_messages() >= lim.max_queue_frames || out.backlog_bytes() + size > lim.max_queue_bytes) {
      ++state_->dropped;
      close();
      return false;
    }
    return true;
  }

  void leave_pending() {
    if (!in_pending_) return;
    in_pending_ = false;
    state_->pending.erase(pending_at_);
  }

  void read_request() {
    const auto& lim = state_->limits;
    // A parser serves a single request, so a kept-alive connection gets a new one; buffer_ stays,
    // as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(lim.max_header_bytes));
    parser_->body_limit(lim.max_body_bytes);
    tcp_stream().expires_after(request_deadline(lim, trusted_));
    http::async_read(tcp_stream(), buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec || closed_) return close();
    Request req = parser_->release();
    parser_.reset();
    const unsigned v = req.version();
    const auto& hooks = state_->hooks;
    // Checked before the route hook, so that with check_host on the hook never sees a foreign
    // Host.
    if (state_->limits.check_host && !loopback_host(req[http::field::host]))
      return write(refusal(http::status::misdirected_request, hooks.host_refusal, v));
    Route route = hooks.route(req);
    if (closed_) return;
    // A trusted route takes effect before the upgrade, so upgrade() starts no greeting timer and
    // uses the full message limit.
    if (route.trusted) trust();
    if (route.kind == Route::Kind::Respond) return write(std::move(route.response));
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    if (!websocket::is_upgrade(req)) return write(refusal(http::status::upgrade_required, "websocket only", v));
    if (hooks.origin_allowed && !hooks.origin_allowed(origin))
      return write(refusal(http::status::forbidden, hooks.origin_refusal, v));
    if (state_->websockets >= state_->limits.max_websockets)
      return write(refusal(http::status::service_unavailable, hooks.websockets_full, v));
    upgrade(std::move(req), std::move(route.protocol));
  }

  void write(Response res) {
    auto message = std::make_shared<Response>(std::move(res));
    tcp_stream().expires_after(state_->limits.write_timeout);
    http::async_write(tcp_stream(), *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
      if (ec || self->closed_ || message->need_eof()) return self->close();
      self->read_request();
    });
  }

  void upgrade(Request req, std::shared_ptr<Protocol> protocol) {
    const auto& lim = state_->limits;
    protocol_ = std::move(protocol);
    upgraded_ = true;
    // Counted before the handshake is done; upgraded_ tells close() to take it off again, also
    // when the handshake fails.
    ++state_->websockets;
    target_ = std::string(req.target());
    // The WebSocket stream has its own timeouts, and the deadline left by the HTTP read would
    // otherwise end the socket.
    tcp_stream().expires_never();
    if (lim.send_buffer_bytes > 0) {
      beast::error_code ignored;
      tcp_stream().socket().set_option(asio::socket_base::send_buffer_size(lim.send_buffer_bytes), ignored);
    }
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(trusted_ ? lim.max_frame : lim.max_frame_pending);
    if (!trusted_) {
      greeting_.expires_after(lim.greeting_timeout);
      // Held weakly, so the timer does not keep a finished connection alive. trusted_ is tested
      // too, since cancel() cannot recall a handler already queued.
      greeting_.async_wait([weak = weak_from_this()](const boost::system::error_code& e) {
        auto self = weak.lock();
        if (!e && self && !self->trusted_) self->close();
      });
    }
    auto held = std::make_shared<Request>(std::move(req));
    ws_.async_accept(*held, [self = shared_from_this(), held](beast::error_code ec) { self->on_accept(ec); });
  }

  void on_accept(beast::error_code ec) {
    if (ec || closed_) return close();
    open_ = true;
    protocol_->on_open(*this);
    if (!closed_) read_message();
  }

  // Reads on in the message being received (or starts the next one).
  void read_message() {
    if (paused_) {
      read_wanted_ = true;
      return;
    }
    if (waiting_room_) return;
    // Complete messages are handed on from here, so one that had to wait for a resume or a place
    // takes the same path.
    if (whole_) return on_message();
    const std::size_t limit = state_->large && !place_ ? kReadPiece : 0;
    ws_.async_read_some(buffer_, limit, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec || closed_) return close();  // includes a message over the size limit
    whole_ = ws_.is_message_done();
    // With a large size of 100 KiB and pieces of 64, the second full read makes 128 KiB and asks.
    // Bytes without a place thus stay within the large size plus one piece.
    if (state_->large && !place_ && buffer_.size() > state_->limits.large_message_bytes) return ask_place();
    read_message();
  }

  // A large message is read no further (and not handed on) until the server's budget has room
  // for it: its peer waits, nothing is dropped.
  void ask_place() {
    waiting_room_ = true;
    // Asks for max_frame, as the message may still grow. The callback may run on whichever thread
    // gave room back, so it posts to the executor before touching the connection.
    state_->large->ask(state_->limits.max_frame, [weak = weak_from_this(), executor = state_->executor](
                                                      std::shared_ptr<LargeMessageBudget::Place> place) {
      asio::post(executor, [weak, place = std::move(place)]() mutable {
        auto self = weak.lock();
        if (!self || self->closed_) return;  // the place goes back with the last copy
        self->waiting_room_ = false;
        self->place_ = std::move(place);
        self->read_message();
      });
    });
  }

  void on_message() {
    whole_ = false;
    // The protocol may close the connection in its callback, and `text` points into buffer_, so
    // the object must live on until the clean-up below.
    auto keep = shared_from_this();
    if (place_) place_->shrink_to(buffer_.size());
    const auto data = buffer_.data();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (!ws_.got_text()) {
      protocol_->on_binary(*this);
    } else {
      const auto& lim = state_->limits;
      JsonShape shape;
      // A refused text whose measured depth is within max_depth is reported as TooManyItems.
      if (json_shape_within(text, lim.max_depth, lim.max_items, &shape))
        protocol_->on_text(*this, text);
      else
        protocol_->on_refused(*this, shape.depth > lim.max_depth ? Protocol::Refusal::TooDeep
                                                                  : Protocol::Refusal::TooManyItems);
    }
    // Gives up only this connection's share: a protocol that copied message_place() keeps the room
    // booked until its copy goes.
    place_.reset();
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBuffer) buffer_.shrink_to_fit();
    if (!closed_) read_message();
  }

  websocket::stream<CoalescingStream> ws_;
  std::shared_ptr<Server::State> state_;
  asio::steady_timer greeting_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::list<std::shared_ptr<Connection>>::iterator self_;
  std::list<Connection*>::iterator pending_at_;
  std::shared_ptr<Protocol> protocol_;
  std::shared_ptr<LargeMessageBudget::Place> place_;  // the message being read, when large
  std::string target_;
  bool in_pending_ = false;
  bool upgraded_ = false;
  bool open_ = false;
  bool trusted_ = false;
  bool paused_ = false;
  bool read_wanted_ = false;
  bool whole_ = false;         // the message in buffer_ is complete, not yet handed on
  bool waiting_room_ = false;  // for a place in the large-message budget
  bool closing_ = false;
  bool closed_ = false;
};

void Server::State::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped || !self->accepting) return;
    // Closing the acceptor aborts the accept in progress. After a quick listen() `accepting` is
    // true again, so without this test the old chain would go on beside the new one.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      self->admit(std::move(socket));
      return self->accept();
    }
    // Out of descriptors or the like: try again shortly rather than spin.
    self->retry.expires_after(std::chrono::milliseconds(50));
    self->retry.async_wait([self](const boost::system::error_code& e) {
      if (!e && !self->stopped && self->accepting) self->accept();
    });
  });
}

void Server::State::admit(tcp::socket socket) {
  switch (arrival(limits, all.size(), pending.size())) {
    case Arrival::TakeOldestPendingPlace:
      ++evicted;
      // close() takes the connection out of both lists, so the newcomer is added only after the
      // place is free.
      pending.front()->close();
      break;
    case Arrival::Refuse: {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    case Arrival::Take: break;
  }
  auto connection = std::make_shared<Connection>(std::move(socket), shared_from_this());
  all.push_back(connection);
  connection->start(std::prev(all.end()));
}

Server::Server(asio::any_io_executor executor, Limits limits, Hooks hooks)
    : state_(std::make_shared<State>(std::move(executor), limits, std::move(hooks))) {}

Server::~Server() { stop(); }

std::optional<uint16_t> Server::listen(uint16_t port, bool reuse_address, std::string* error, const std::string& address) {
  auto& s = *state_;
  beast::error_code ec;
  // Takes a literal address only; a name such as localhost is not resolved and fails here.
  const auto ip = asio::ip::make_address(address, ec);
  if (ec || !ip.is_loopback()) {
    if (error) *error = "not a loopback address: " + address;
    return std::nullopt;
  }
  const tcp::endpoint ep(ip, port);
  auto fail = [&](const beast::error_code& e) -> std::optional<uint16_t> {
    if (error) *error = e.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  };
  if (s.acceptor.is_open()) s.acceptor.close(ec);
  s.acceptor.open(ep.protocol(), ec);
  if (ec) return fail(ec);
  if (reuse_address) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  s.acceptor.bind(ep, ec);
  if (ec) return fail(ec);
  s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec);
  // Port 0 lets the system choose, so the real port is read back.
  s.port = s.acceptor.local_endpoint(ec).port();
  s.stopped = false;
  s.accepting = true;
  s.accept();
  return s.port;
}

bool Server::listening() const { return state_->accepting && state_->acceptor.is_open(); }
uint16_t Server::port() const { return state_->port; }

// Open connections carry on; only the accept loop and its retry timer end.
void Server::stop_accepting() {
  auto& s = *state_;
  s.accepting = false;
  s.retry.cancel();
  beast::error_code ec;
  s.acceptor.close(ec);
}

void Server::stop() {
  auto& s = *state_;
  if (s.stopped) return;
  stop_accepting();
  s.stopped = true;
  // The local list keeps the connections alive while they close. As `stopped` is set, close()
  // leaves the emptied lists and the counter alone and calls no on_close.
  auto all = std::move(s.all);
  s.all.clear();
  s.pending.clear();
  s.websockets = 0;
  for (auto& c : all) c->close();
}

asio::any_io_executor Server::executor() const { return state_->executor; }
const Limits& Server::limits() const { return state_->limits; }

// Hands out shared copies, so a caller may close sockets while going through the result.
std::vector<std::shared_ptr<Socket>> Server::sockets() const {
  std::vector<std::shared_ptr<Socket>> out;
  for (const auto& c : state_->all)
    if (c->is_open_socket()) out.push_back(c);
  return out;
}

std::size_t Server::connections() const { return state_->all.size(); }
std::size_t Server::pending() const { return state_->pending.size(); }
std::size_t Server::websockets() const { return state_->websockets; }
uint64_t Server::dropped_slow_readers() const { return state_->dropped; }
uint64_t Server::evicted_pending() const { return state_->evicted; }
LargeMessageBudget::Counts Server::large_messages() const {
  return state_->large ? state_->large->counts() : LargeMessageBudget::Counts{};
}

}  // namespace tvx::loopback
