/*
 * Serves the pages, the bridge script and assets over HTTP on a loopback port and runs the bridge
 * over WebSockets. State::accept starts an HttpSession for a connection; it checks access before
 * routing and hands an upgrade to a WsSession. That session passes calls to the host's dispatcher
 * and queues the answers, while host events arrive through broadcast. Pending handlers keep
 * sessions alive, and sessions point at State, so stop() joins the threads before State goes.
 * State's mutex guards the socket list and count; a session's own fields belong to its strand.
 */
#include "host/shell/serve_server.h"

#include <sodium.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/core/host_context.h"
#include "host/shell/asset_scope.h"
#include "host/shell/csp.h"
#include "host/shell/embedded_pages.h"
#include "host/shell/page_config.h"

namespace tvx {

// The page-side bridge (bridge_serve.js), compiled in by CMake.
extern const char kServeBridgeJs[];

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Two threads share one io_context; strands keep the handlers of any one connection from
// overlapping.
constexpr unsigned kThreads = 2;
constexpr size_t kMaxFrame = serve::kMaxFrameBytes;
// A page that calls and never reads its answers: past these its socket is closed.
constexpr size_t kMaxQueuedBytes = 32u << 20;
constexpr size_t kMaxQueuedFrames = 4096;
// Calls of one socket still being worked on; reading pauses at this many.
constexpr size_t kMaxCallsInFlight = 256;
// Open bridge sockets and HTTP connections: each may hold a frame's worth of memory.
constexpr size_t kMaxSockets = 16;
// An upgraded connection leaves this count when its HttpSession ends and is counted under
// kMaxSockets instead.
constexpr size_t kMaxConnections = 64;
// One deadline spans the wait for a request, reading it and writing its response.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kFlushTimeout = std::chrono::seconds(2);

void fail(beast::error_code ec, const char* what) {
  // These are ordinary ways for a connection to end, so they are not logged.
  if (ec == net::error::operation_aborted || ec == websocket::error::closed ||
      ec == http::error::end_of_stream || ec == net::error::eof ||
      ec == beast::error::timeout || ec == net::error::connection_reset)
    return;
  std::cerr << "serve: " << what << ": " << ec.message() << '\n';
}

}  // namespace

class WsSession;

struct ServeServer::State : std::enable_shared_from_this<ServeServer::State> {
  State(HostContext& h, std::string t) : host(h), token(std::move(t)) {}

  // Held by reference, so the host context must outlive the server.
  HostContext& host;
  const std::string token;
  // The origin, port, policy and bridge script are set before the threads start and only read
  // afterwards, so they need no lock.
  std::string origin;
  unsigned short port = 0;
  std::string csp;
  std::string bridge_js;
  int event_sink = 0;

  // Declared before the io_context: a session's destructor may still touch them while the
  // io_context destroys its queued handlers.
  std::mutex mutex;
  std::condition_variable sockets_changed;
  std::vector<std::weak_ptr<WsSession>> sockets;
  size_t open_sockets = 0;  // counted from the upgrade on, until the session is gone
  std::atomic<size_t> connections{0};

  net::io_context ioc{static_cast<int>(kThreads)};
  // The strand lets stop() close the acceptor without racing a pending accept.
  tcp::acceptor acceptor{net::make_strand(ioc)};
  std::vector<std::thread> threads;
  bool stopped = false;

  void accept();
  void broadcast(const std::string& frame);
  // Takes a place for a new socket; false when all are taken.
  bool reserve_socket();
  void add_socket(const std::shared_ptr<WsSession>& s);
  void socket_gone();
};

// One bridge socket: reads calls, answers them in any order, receives every host event.
// One write at a time; everything else waits in the queue on the session's strand.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // Made only with a place reserved (State::reserve_socket); gives it back when gone.
  WsSession(tcp::socket&& socket, ServeServer::State* state)
      : ws_(std::move(socket)), state_(state) {}
  ~WsSession() { state_->socket_gone(); }

  void accept(http::request<http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Beast fails the read above this size, so an oversized message ends the socket instead of
    // getting an error reply.
    ws_.read_message_max(kMaxFrame);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return fail(ec, "accept socket");
      // Listed only after the handshake, so no event is written to a stream that is not yet open.
      self->state_->add_socket(self);
      self->read();
    });
  }

  // Any thread.
  void send(std::string frame) {
    // Posting moves the work to the strand, which is what lets any thread call this without a
    // lock.
    net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame));
    });
  }

  // Any thread: the answer to one of this socket's calls.
  void answer(std::string frame) {
    net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      --self->in_flight_;
      self->enqueue(std::move(frame));
      // At 256 calls reading stopped; the answer that brings the count to 255 starts it again. The
      // flag keeps a second read from starting beside one already pending.
      if (self->read_paused_ && !self->closed_ && self->in_flight_ < kMaxCallsInFlight) {
        self->read_paused_ = false;
        self->read();
      }
    });
  }

  // Only once the server's threads are gone: drops the connection at once.
  void abort() {
    closed_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  // Any thread: writes what is queued, then closes.
  void close_after_flush() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      // A frame stays in the queue while it is written, so an empty queue means nothing is under
      // way; otherwise the handler of the last write closes.
      self->closing_ = true;
      if (self->queue_.empty()) self->close();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        // No further read is started, so this handler's reference is let go and the session ends
        // once its other holders are done.
        self->closed_ = true;
        self->drop_queue();
        return fail(ec, "read socket");
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // A large frame's buffer is not kept for the next small one.
      if (self->buffer_.capacity() > (64u << 10)) self->buffer_.shrink_to_fit();
      if (self->ws_.got_text())
        self->handle(text);
      else
        self->enqueue(serve::encode_error(nullptr, "bad request: expected a text frame"));
      // Handling the frame can overflow the queue and close the socket; then no new read may
      // start.
      if (self->closed_) return;
      if (self->in_flight_ >= kMaxCallsInFlight)
        self->read_paused_ = true;  // answer() reads on once calls have finished
      else
        self->read();
    });
  }

  void handle(const std::string& text) {
    auto parsed = serve::parse_frame(text);
    if (auto* bad = std::get_if<serve::BadFrame>(&parsed)) {
      enqueue(serve::encode_error(bad->id, bad->error));
      return;
    }
    auto& call = std::get<serve::Call>(parsed);
    // The reply may come from a pool thread after this socket (or the server) is gone.
    std::weak_ptr<WsSession> weak = weak_from_this();
    std::weak_ptr<ServeServer::State> server = state_->weak_from_this();
    // Raised before dispatch and lowered only in answer(), which posts to this strand, so the
    // count holds even when the reply comes during dispatch.
    ++in_flight_;
    state_->host.commands.dispatch(
        call.cmd, std::move(call.args), [weak, server, id = call.id](Outcome outcome) {
          // Locked first and released last: if self turns out to be the final reference, the
          // session's destructor still needs State.
          auto keep_server = server.lock();
          if (!keep_server) return;
          if (auto self = weak.lock()) self->answer(serve::encode_reply(id, outcome));
        });
  }

  void enqueue(std::string frame) {
    if (closed_) return;
    // The frame being written counts too. With 4096 frames queued, or when the new one would take
    // the total past 32 MiB, it is not added and the socket is closed.
    if (queue_.size() >= kMaxQueuedFrames || queued_bytes_ + frame.size() > kMaxQueuedBytes) {
      // The peer does not read: drop it rather than hold its answers without bound.
      std::cerr << "serve: a bridge socket stopped reading its answers; closed\n";
      closed_ = true;
      drop_queue();
      beast::error_code ec;
      beast::get_lowest_layer(ws_).socket().close(ec);
      return;
    }
    queued_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    // A size of one means no write was running. Beast allows a single write at a time, so further
    // frames wait for the handler in write_next().
    if (queue_.size() == 1) write_next();
  }

  // Frees what waits; a write in progress still owns the front frame until it ends.
  void drop_queue() {
    std::deque<std::string> keep;
    // The write handler subtracts and pops the front frame on success, so it must find that frame
    // still here.
    if (writing_ && !queue_.empty()) keep.push_back(std::move(queue_.front()));
    queue_.swap(keep);
    queued_bytes_ = queue_.empty() ? 0 : queue_.front().size();
  }

  void write_next() {
    ws_.text(true);
    writing_ = true;
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      // Cleared first, so that drop_queue() on failure also frees the front frame.
                      self->writing_ = false;
                      if (ec) {
                        self->closed_ = true;
                        self->drop_queue();
                        return fail(ec, "write socket");
                      }
                      self->queued_bytes_ -= self->queue_.front().size();
                      self->queue_.pop_front();
                      if (!self->queue_.empty())
                        self->write_next();
                      else if (self->closing_)
                        self->close();
                    });
  }

  void close() {
    if (closed_) return;
    // Set before the closing handshake, so frames that arrive meanwhile are discarded by
    // enqueue().
    closed_ = true;
    ws_.async_close(websocket::close_code::going_away,
                    [self = shared_from_this()](beast::error_code) {});
  }

  websocket::stream<beast::tcp_stream> ws_;
  // Not owning: State's io_context holds the handlers that keep sessions alive, and replies from
  // other threads lock State first.
  ServeServer::State* state_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  // Sum of the sizes in queue_, the front frame included until its write ends.
  size_t queued_bytes_ = 0;
  size_t in_flight_ = 0;
  bool read_paused_ = false;
  bool writing_ = false;
  bool closing_ = false;
  // Once set, no new read starts and no frame is queued.
  bool closed_ = false;
};

namespace {

using Response = http::response<http::string_body>;

Response text_response(http::status status, std::string text, unsigned version) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(text) + "\n";
  return res;
}

// One HTTP connection: pages, the bridge script, assets; hands an upgrade to a WsSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // Made only with a connection counted in State::connections; gives it back when gone.
  HttpSession(tcp::socket&& socket, ServeServer::State* state)
      : stream_(std::move(socket)), state_(state) {}
  ~HttpSession() { --state_->connections; }

  void run() {
    // The accept handler runs on the acceptor's strand; this moves over to the connection's own
    // before the stream is used.
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    // A parser takes a single message, so each request on a kept-open connection gets a new one.
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec == http::error::end_of_stream) return self->shut();
                       if (ec) return fail(ec, "read request");
                       self->on_request(self->parser_->release());
                     });
  }

  void on_request(http::request<http::string_body> req) {
    const bool upgrade = websocket::is_upgrade(req);
    std::optional<std::string_view> origin;
    // Looked up with find() because an absent header and an empty one must be told apart.
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    // These views point into req, so it must stay unmoved while they are in use. HEAD counts as
    // GET.
    serve::RequestFacts facts{req.target(), req[http::field::cookie], origin,
                              req.method() == http::verb::get || req.method() == http::verb::head,
                              upgrade};
    // Checked ahead of routing, so a caller without the token gets the same answer for every path.
    const auto access = serve::check_access(facts, state_->token, state_->origin);
    const unsigned v = req.version();
    switch (access) {
      case serve::Access::BadOrigin:
        return write(text_response(http::status::forbidden,
                                   "forbidden: requests from other origins are refused", v));
      case serve::Access::NoToken:
        return write(text_response(
            http::status::forbidden,
            "forbidden: this development server needs its access token; open the URL that "
            "torvex --serve printed",
            v));
      case serve::Access::SetCookieAndRedirect: {
        const auto location = serve::start_page_location(req.target());
        Response res = text_response(http::status::found, "see " + location, v);
        res.set(http::field::location, location);
        res.set(http::field::set_cookie, std::string(serve::kCookieName) + "=" + state_->token +
                                              "; HttpOnly; SameSite=Strict; Path=/");
        return write(std::move(res));
      }
      case serve::Access::Allow: break;
    }
    const auto path = serve::split_target(req.target()).first;
    if (upgrade) {
      if (path != serve::kSocketPath)
        return write(text_response(http::status::not_found, "not found", v));
      // The place must be taken before the session exists, since its destructor gives one back in
      // every case, a failed handshake included.
      if (!state_->reserve_socket())
        return write(text_response(http::status::service_unavailable,
                                   "too many bridge sockets are open", v));
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), state_)->accept(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Response res = text_response(http::status::method_not_allowed, "method not allowed", v);
      res.set(http::field::allow, "GET, HEAD");
      return write(std::move(res));
    }
    Response res = serve_path(path, v);
    if (req.method() == http::verb::head) {
      res.prepare_payload();
      // HEAD must report the length of the body it leaves out: 1200 bytes give Content-Length 1200
      // and an empty body. write() is told not to prepare again, as that would set the length to
      // 0.
      const auto length = res.body().size();
      res.body().clear();
      res.content_length(length);
      res.keep_alive(req.keep_alive());
      return write(std::move(res), false);
    }
    res.keep_alive(req.keep_alive());
    write(std::move(res));
  }

  Response serve_path(std::string_view path, unsigned v) {
    if (path == serve::kBridgePath) {
      Response res{http::status::ok, v};
      res.set(http::field::content_type, mime_for(".js"));
      res.set(http::field::cache_control, "no-store");
      res.body() = state_->bridge_js;
      return res;
    }
    if (path.substr(0, serve::kAssetPrefix.size()) == serve::kAssetPrefix) {
      // The slash that ends the prefix is kept: "/__tvx/asset/a/b.png" is read as "/a/b.png".
      auto asset = read_asset_file(state_->host.app_data,
                                   path.substr(serve::kAssetPrefix.size() - 1));
      if (asset.status != 200)
        return text_response(asset.status == 404 ? http::status::not_found
                                                 : http::status::forbidden,
                             asset.status == 404 ? "not found" : "forbidden: outside the asset scope",
                             v);
      Response res{http::status::ok, v};
      res.set(http::field::content_type, asset.mime);
      res.set(http::field::cache_control, "no-store");
      res.body() = std::move(asset.body);
      return res;
    }
    auto page = load_page(path);
    if (!page) return text_response(http::status::not_found, "not found", v);
    Response res{http::status::ok, v};
    res.set(http::field::content_type, page->mime);
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", state_->csp);
    res.set("X-Content-Type-Options", "nosniff");
    // The prefix test also accepts a type with a charset after it. Files of other types go out
    // unchanged.
    res.body() = page->mime.rfind("text/html", 0) == 0 ? serve::inject_bridge(std::move(page->body))
                                                       : std::move(page->body);
    return res;
  }

  void write(Response res, bool prepare = true) {
    if (prepare) res.prepare_payload();
    // async_write reads the response until it completes, so the handler shares ownership of it.
    auto sp = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, size_t) {
      if (ec) return fail(ec, "write response");
      // True when the connection is not to be kept open. Otherwise the next request is read only
      // now, so responses leave in request order.
      if (sp->need_eof()) return self->shut();
      self->read();
    });
  }

  void shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  ServeServer::State* state_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void ServeServer::State::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // A closed acceptor ends the loop here; after another error it goes on accepting.
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      fail(ec, "accept");
    } else if (connections.fetch_add(1) >= kMaxConnections) {
      // fetch_add returns the count before the addition: the 64th connection sees 63 and stays,
      // the next sees 64, is uncounted and closed.
      --connections;
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpSession>(std::move(socket), this)->run();
    }
    accept();
  });
}

bool ServeServer::State::reserve_socket() {
  std::lock_guard lock(mutex);
  if (open_sockets >= kMaxSockets) return false;
  ++open_sockets;
  return true;
}

void ServeServer::State::add_socket(const std::shared_ptr<WsSession>& s) {
  std::lock_guard lock(mutex);
  std::erase_if(sockets, [](const auto& w) { return w.expired(); });
  sockets.push_back(s);
}

void ServeServer::State::socket_gone() {
  std::lock_guard lock(mutex);
  --open_sockets;
  sockets_changed.notify_all();
}

void ServeServer::State::broadcast(const std::string& frame) {
  std::vector<std::weak_ptr<WsSession>> targets;
  {
    // Sending works on a copy outside the lock: dropping the last reference to a session runs
    // socket_gone(), which takes the same mutex.
    std::lock_guard lock(mutex);
    targets = sockets;
  }
  for (const auto& w : targets)
    if (auto s = w.lock()) s->send(frame);
}

ServeServer::ServeServer(HostContext& host, const serve::Address& address, std::string token)
    : state_(std::make_shared<State>(host, std::move(token))) {
  auto& s = *state_;
  const tcp::endpoint endpoint(net::ip::make_address(address.host), address.port);
  // Checked again here because an Address can be filled in without parse_address().
  if (!endpoint.address().is_loopback())
    throw std::runtime_error("the serve shell listens on loopback addresses only");
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(net::socket_base::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen(net::socket_base::max_listen_connections);
  // With port 0 the system picks a port, so the origin and the policy must use the bound endpoint.
  const auto bound = s.acceptor.local_endpoint();
  s.port = bound.port();
  const std::string host_part = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                         : bound.address().to_string();
  s.origin = "http://" + host_part + ":" + std::to_string(bound.port());
  ShellOrigins shell;
  shell.ipc.push_back("ws://" + host_part + ":" + std::to_string(bound.port()));
  s.csp = build_csp(host.config, shell);
  s.bridge_js = with_page_config(kServeBridgeJs, host.config);

  // The weak reference lets an event that arrives after the server is gone do nothing.
  std::weak_ptr<State> weak = state_;
  s.event_sink = host.events.subscribe([weak](const std::string& event, const json& payload) {
    if (auto st = weak.lock()) st->broadcast(serve::encode_event(event, payload));
  });
  // The accept must be pending before the threads start, as run() returns at once when there is no
  // work.
  s.accept();
  for (unsigned i = 0; i < kThreads; ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
}

ServeServer::~ServeServer() { stop(); }

unsigned short ServeServer::port() const { return state_->port; }

std::string ServeServer::origin() const { return state_->origin; }
std::string ServeServer::url() const { return state_->origin + "/?token=" + state_->token; }

// A second call does nothing, the destructor's included. It joins the server's threads, so it must
// not run on one of them.
void ServeServer::stop() {
  auto& s = *state_;
  if (s.stopped) return;
  s.stopped = true;
  // Events stop first, so they no longer refill the queues about to be flushed.
  s.host.events.unsubscribe(s.event_sink);
  net::post(s.acceptor.get_executor(), [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
  });
  std::vector<std::weak_ptr<WsSession>> sockets;
  {
    std::lock_guard lock(s.mutex);
    sockets = s.sockets;
  }
  for (const auto& w : sockets)
    if (auto ws = w.lock()) ws->close_after_flush();
  {
    std::unique_lock lock(s.mutex);
    s.sockets_changed.wait_for(lock, kFlushTimeout, [&s] { return s.open_sockets == 0; });
  }
  // Handlers still queued are not run; they are freed with the io_context, and so are their
  // references to sessions.
  s.ioc.stop();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  // Peers that never answered the close: cut them off rather than leave them waiting.
  for (const auto& w : sockets)
    if (auto ws = w.lock()) ws->abort();
}

struct StopSignals::Impl {
  net::io_context loop;
  net::signal_set signals{loop, SIGINT, SIGTERM};
};

// The signals are caught from here on, so one that arrives before wait() is not lost.
StopSignals::StopSignals() : impl_(std::make_unique<Impl>()) {
  impl_->signals.async_wait([](const beast::error_code&, int) {});
}
StopSignals::~StopSignals() = default;
// The loop's single piece of work is the pending signal wait, so run() returns after the first
// SIGINT or SIGTERM.
void StopSignals::wait() { impl_->loop.run(); }

std::string random_token() {
  if (sodium_init() < 0) throw std::runtime_error("the secure random source is unavailable");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // 32 bytes make 64 hex digits, plus the closing zero: 65. Hex needs no escaping in the URL or
  // the cookie.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace tvx
