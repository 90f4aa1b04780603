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
#include "core/json_depth.h"
#include "net/loopback/loopback_server.h"

namespace tvx {

// The page-side bridge (bridge_serve.js), compiled in by CMake.
extern const char kServeBridgeJs[];

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr unsigned kThreads = 2;
// Calls of one socket still being worked on; reading pauses at this many.
constexpr size_t kMaxCallsInFlight = 256;
constexpr auto kFlushTimeout = std::chrono::seconds(2);
// At stop, calls already made get this long to answer before the sockets close: a command
// that ends the program (the update's install) answers just after it asked for the end.
constexpr auto kAnswerTimeout = std::chrono::seconds(3);
constexpr const char* kClosing = "TORVEX กำลังปิด";

// The serve shell's limits, its one table. Connections without the token (the printed URL or
// its cookie) are pending: a small pool with a short deadline, the oldest dropped for a
// newcomer, so idle connections of other programs never lock the page out.
loopback::Limits serve_limits() {
  loopback::Limits l;
  l.max_sockets = 64;                 // connections of every kind; each may hold a frame's worth
  l.max_pending = 16;                 // of those, without the token
  l.max_websockets = 16;              // bridge sockets
  l.request_timeout = std::chrono::seconds(10);
  l.idle_timeout = std::chrono::seconds(60);
  l.max_body_bytes = 64 * 1024;
  l.max_frame_pending = serve::kMaxFrameBytes;  // a socket is upgraded only with the token
  l.max_frame = serve::kMaxFrameBytes;
  l.max_depth = kMaxJsonDepth;
  // The largest real call: a 3 MiB avatar as an array of byte values.
  l.max_items = 3u * 1024 * 1024 + 64 * 1024;
  // A page that calls and never reads its answers: past these its socket is closed.
  l.max_queue_bytes = 32u << 20;
  l.max_queue_frames = 4096;
  return l;
}

}  // namespace

class BridgeSocket;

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

  std::mutex mutex;
  std::condition_variable sockets_changed;
  size_t open_sockets = 0;  // bridge sockets from their upgrade until they are gone
  size_t calls_in_flight = 0;          // made and not yet answered, on every socket
  std::atomic<bool> stopping{false};   // set once by stop(); no new call is taken from then on

  net::io_context ioc{static_cast<int>(kThreads)};
  // Every connection on one strand: the piece keeps its pools on one executor.
  net::strand<net::io_context::executor_type> strand = net::make_strand(ioc);
  std::unique_ptr<loopback::Server> server;
  std::vector<std::thread> threads;

  loopback::Route route(const loopback::Request& req);
  loopback::Response serve_path(std::string_view path, unsigned version);
  void broadcast(std::string frame);
  void socket_opened();
  void socket_gone();
  void call_started();
  void call_answered();
};

// One bridge socket's protocol: reads calls, answers them in any order, receives every host
// event. It lives inside the state's server (a plain pointer: no cycle through the io_context
// that the state owns).
class BridgeSocket final : public loopback::Protocol {
 public:
  explicit BridgeSocket(ServeServer::State* state) : state_(state) {}

  void on_open(loopback::Socket&) override { state_->socket_opened(); }
  void on_close(loopback::Socket&) override { state_->socket_gone(); }

  void on_text(loopback::Socket& socket, std::string_view text) override {
    auto parsed = serve::parse_frame(text);
    if (auto* bad = std::get_if<serve::BadFrame>(&parsed)) return socket.send(serve::encode_error(bad->id, bad->error));
    auto& call = std::get<serve::Call>(parsed);
    if (state_->stopping) return socket.send(serve::encode_error(call.id, kClosing));
    // The reply may come from a pool thread after this socket (or the server) is gone.
    std::weak_ptr<loopback::Socket> weak = socket.weak();
    std::weak_ptr<ServeServer::State> server = state_->weak_from_this();
    if (++in_flight_ >= kMaxCallsInFlight) socket.pause_reading();  // answers read on
    state_->call_started();
    state_->host.commands.dispatch(call.cmd, std::move(call.args), [this, weak, server, id = call.id](Outcome outcome) {
      auto keep_server = server.lock();
      if (!keep_server) return;
      net::post(keep_server->strand, [this, weak, server, frame = serve::encode_reply(id, outcome)] {
        if (auto open = weak.lock()) {  // gone: so is this protocol's socket, `this` with it
          --in_flight_;
          open->send(frame);
          if (in_flight_ < kMaxCallsInFlight) open->resume_reading();
        }
        if (auto state = server.lock()) state->call_answered();
      });
    });
  }

  void on_binary(loopback::Socket& socket) override {
    socket.send(serve::encode_error(nullptr, "bad request: expected a text frame"));
  }

  void on_refused(loopback::Socket& socket, Refusal why) override {
    socket.send(serve::encode_error(nullptr, why == Refusal::TooDeep ? "bad request: nested too deeply"
                                                                     : "bad request: too many values"));
  }

 private:
  ServeServer::State* state_;
  size_t in_flight_ = 0;
};

namespace {

using Response = loopback::Response;

Response text_response(http::status status, std::string text, unsigned version) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(text) + "\n";
  res.prepare_payload();
  return res;
}

}  // namespace

loopback::Route ServeServer::State::route(const loopback::Request& req) {
  using loopback::Route;
  const bool upgrade = websocket::is_upgrade(req);
  std::optional<std::string_view> origin_header;
  if (auto it = req.find(http::field::origin); it != req.end()) origin_header = it->value();
  serve::RequestFacts facts{req.target(), req[http::field::cookie], origin_header,
                            req.method() == http::verb::get || req.method() == http::verb::head, upgrade};
  const auto access = serve::check_access(facts, token, origin);
  const unsigned v = req.version();
  switch (access) {
    case serve::Access::BadOrigin:
      return Route::respond(text_response(http::status::forbidden, "forbidden: requests from other origins are refused", v));
    case serve::Access::NoToken:
      return Route::respond(text_response(
          http::status::forbidden,
          "forbidden: this development server needs its access token; open the URL that torvex --serve printed", v));
    case serve::Access::SetCookieAndRedirect: {
      const auto location = serve::start_page_location(req.target());
      Response res = text_response(http::status::found, "see " + location, v);
      res.set(http::field::location, location);
      res.set(http::field::set_cookie,
              std::string(serve::kCookieName) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
      return Route::respond(std::move(res), true);
    }
    case serve::Access::Allow: break;
  }
  const auto path = serve::split_target(req.target()).first;
  if (upgrade) {
    if (path != serve::kSocketPath) return Route::respond(text_response(http::status::not_found, "not found", v), true);
    return Route::upgrade(std::make_shared<BridgeSocket>(this), true);
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response res = text_response(http::status::method_not_allowed, "method not allowed", v);
    res.set(http::field::allow, "GET, HEAD");
    return Route::respond(std::move(res), true);
  }
  Response res = serve_path(path, v);
  res.prepare_payload();
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::head) {
    const auto length = res.body().size();
    res.body().clear();
    res.content_length(length);
  }
  return Route::respond(std::move(res), true);
}

loopback::Response ServeServer::State::serve_path(std::string_view path, unsigned v) {
  if (path == serve::kBridgePath) {
    Response res{http::status::ok, v};
    res.set(http::field::content_type, mime_for(".js"));
    res.set(http::field::cache_control, "no-store");
    res.body() = bridge_js;
    return res;
  }
  if (path.substr(0, serve::kAssetPrefix.size()) == serve::kAssetPrefix) {
    auto asset = read_asset_file(host.app_data, path.substr(serve::kAssetPrefix.size() - 1));
    if (asset.status != 200)
      return text_response(asset.status == 404 ? http::status::not_found : http::status::forbidden,
                           asset.status == 404 ? "not found" : "forbidden: outside the asset scope", v);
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
  res.set("Content-Security-Policy", csp);
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = page->mime.rfind("text/html", 0) == 0 ? serve::inject_bridge(std::move(page->body)) : std::move(page->body);
  return res;
}

void ServeServer::State::socket_opened() {
  std::lock_guard lock(mutex);
  ++open_sockets;
}

void ServeServer::State::call_started() {
  std::lock_guard lock(mutex);
  ++calls_in_flight;
}

void ServeServer::State::call_answered() {
  std::lock_guard lock(mutex);
  --calls_in_flight;
  sockets_changed.notify_all();
}

void ServeServer::State::socket_gone() {
  std::lock_guard lock(mutex);
  --open_sockets;
  sockets_changed.notify_all();
}

void ServeServer::State::broadcast(std::string text) {
  auto frame = std::make_shared<const std::string>(std::move(text));
  net::post(strand, [weak = weak_from_this(), frame] {
    auto self = weak.lock();
    if (!self || !self->server) return;
    for (const auto& socket : self->server->sockets()) socket->send(frame);
  });
}

ServeServer::ServeServer(HostContext& host, const serve::Address& address, std::string token)
    : state_(std::make_shared<State>(host, std::move(token))) {
  auto& s = *state_;
  const tcp::endpoint endpoint(net::ip::make_address(address.host), address.port);
  if (!endpoint.address().is_loopback())
    throw std::runtime_error("the serve shell listens on loopback addresses only");
  loopback::Hooks hooks;
  hooks.route = [weak = std::weak_ptr<State>(state_)](const loopback::Request& req) {
    auto self = weak.lock();
    if (!self) return loopback::Route::respond(loopback::refusal(http::status::service_unavailable, "stopping"));
    return self->route(req);
  };
  hooks.websockets_full = "too many bridge sockets are open";
  s.server = std::make_unique<loopback::Server>(s.strand, serve_limits(), std::move(hooks));
  std::string error;
  auto bound_port = s.server->listen(address.port, true, &error, endpoint.address().to_string());
  if (!bound_port) throw std::runtime_error("cannot listen on " + address.host + ": " + error);
  s.port = *bound_port;
  const std::string host_part = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                           : endpoint.address().to_string();
  s.origin = "http://" + host_part + ":" + std::to_string(s.port);
  ShellOrigins shell;
  shell.ipc.push_back("ws://" + host_part + ":" + std::to_string(s.port));
  s.csp = build_csp(host.config, shell);
  s.bridge_js = with_page_config(kServeBridgeJs, host.config);

  std::weak_ptr<State> weak = state_;
  s.event_sink = host.events.subscribe([weak](const std::string& event, const json& payload) {
    if (auto st = weak.lock()) st->broadcast(serve::encode_event(event, payload));
  });
  for (unsigned i = 0; i < kThreads; ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
}

ServeServer::~ServeServer() { stop(); }

unsigned short ServeServer::port() const { return state_->port; }

std::string ServeServer::origin() const { return state_->origin; }
std::string ServeServer::url() const { return state_->origin + "/?token=" + state_->token; }

void ServeServer::stop() {
  auto& s = *state_;
  if (s.stopping.exchange(true)) return;
  {
    // Their answers are queued on their sockets before the close (which flushes them).
    std::unique_lock lock(s.mutex);
    s.sockets_changed.wait_for(lock, kAnswerTimeout, [&s] { return s.calls_in_flight == 0; });
  }
  s.host.events.unsubscribe(s.event_sink);
  net::post(s.strand, [&s] {
    s.server->stop_accepting();
    for (const auto& socket : s.server->sockets()) socket->close_after_flush();
  });
  {
    std::unique_lock lock(s.mutex);
    s.sockets_changed.wait_for(lock, kFlushTimeout, [&s] { return s.open_sockets == 0; });
  }
  s.ioc.stop();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  // Peers that never answered the close: cut off rather than left waiting.
  s.server->stop();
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
