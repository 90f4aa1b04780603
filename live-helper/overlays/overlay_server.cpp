#include "live-helper/overlays/overlay_server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <system_error>

#include "live-helper/base/origin_checks.h"
#include "live-helper/overlays/http_rules.h"

namespace tvx::live::overlays {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Pages are loaded by streaming software and by the launcher's miniatures; scripts and
// styles come only from this origin, pictures (viewers' avatars, gift icons) from anywhere.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' data: http: https:; connect-src 'self'; object-src 'none'; base-uri 'none'";

// The file's content, or nothing unless it is a regular file inside `root` reached without
// following any link (a link could lead out of the pages folder).
std::optional<std::string> read_page(const fs::path& root, const std::string& relative, std::size_t max_bytes) {
  std::error_code ec;
  fs::path path = root;
  for (const auto& part : fs::path(relative)) {
    path /= part;
    const auto st = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(st)) return std::nullopt;
  }
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body(static_cast<std::size_t>(size), '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  body.resize(static_cast<std::size_t>(in.gcount()));
  return body;
}

std::string frame_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

class FeedSession;
class HttpSession;

struct OverlayServer::Shared {
  asio::io_context& io;
  fs::path pages;
  StatesFn states;
  OverlayServerLimits limits;
  std::size_t connections = 0;  // HTTP sessions and feed clients
  std::list<std::shared_ptr<FeedSession>> feeds;
  uint64_t dropped = 0;
  bool stopped = false;
  // Events of this turn of the loop, each serialised once ({type, data}); sent together.
  std::vector<std::pair<std::string, std::string>> pending;
  bool flush_posted = false;
};

// One feed client: a write queue with bounds; it never reads anything but control frames.
class FeedSession : public std::enable_shared_from_this<FeedSession> {
 public:
  FeedSession(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<OverlayServer::Shared> shared,
              FeedFilter filter)
      : ws_(std::move(ws)), shared_(std::move(shared)), filter_(std::move(filter)) {}

  ~FeedSession() { --shared_->connections; }

  // Completes the upgrade; then the client is listed for pushes and greeted with the states.
  void accept(http::request<http::empty_body> req) {
    req_ = std::move(req);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(4096);
    ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  const FeedFilter& filter() const { return filter_; }

  void on_accept(beast::error_code ec) {
    if (ec || shared_->stopped) return close();
    shared_->feeds.push_back(shared_from_this());
    self_ = std::prev(shared_->feeds.end());
    listed_ = true;
    const json all = shared_->states();
    json states = json::object();
    for (const auto& [id, state] : all.items())
      if (filter_.wants_state(id)) states[id] = state;
    send(std::make_shared<const std::string>(frame_json({{"t", "hello"}, {"states", states}})));
    read();
  }

  void send(std::shared_ptr<const std::string> frame) {
    if (closed_) return;
    const auto& lim = shared_->limits;
    if (queue_.size() >= lim.max_queue_frames || queued_bytes_ + frame->size() > lim.max_queue_bytes) {
      ++shared_->dropped;  // a page that does not keep up reconnects and gets a fresh hello
      close();
      return;
    }
    queued_bytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    if (listed_ && !shared_->stopped) shared_->feeds.erase(self_);  // last: may release this object
  }

 private:
  // Pages send nothing we use; reading keeps pings and the close handshake working.
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->buffer_.consume(self->buffer_.size());
      if (ec || self->closed_) return self->close();
      self->read();
    });
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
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
  std::shared_ptr<OverlayServer::Shared> shared_;
  FeedFilter filter_;
  http::request<http::empty_body> req_;
  beast::flat_buffer buffer_;
  std::list<std::shared_ptr<FeedSession>>::iterator self_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  bool listed_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

// One HTTP connection: page files (keep-alive) or the upgrade to the feed.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<OverlayServer::Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  ~HttpSession() {
    if (!handed_over_) --shared_->connections;
  }

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(0);
    stream_.expires_after(shared_->limits.request_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec || shared_->stopped) return close();
    auto req = parser_->release();
    const auto host = req[http::field::host];
    if (!loopback_host(host)) return respond(req, http::status::misdirected_request, "host not served\n");
    if (is_feed_target(req.target())) return upgrade(std::move(req));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return respond(req, http::status::method_not_allowed, "GET or HEAD only\n");
    const auto file = page_file(req.target());
    std::optional<std::string> body;
    if (file) body = read_page(shared_->pages, *file, shared_->limits.max_file_bytes);
    if (!body) return respond(req, http::status::not_found, "not found\n");

    auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
    res->set(http::field::content_type, content_type(*file));
    res->set(http::field::cache_control, "no-cache");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Content-Security-Policy", kPagePolicy);
    res->keep_alive(req.keep_alive());
    res->body() = std::move(*body);
    res->prepare_payload();
    if (req.method() == http::verb::head) res->body().clear();  // length stays the file's
    write(res);
  }

  void upgrade(http::request<http::empty_body> req) {
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    if (!websocket::is_upgrade(req)) return respond(req, http::status::upgrade_required, "websocket only\n");
    if (!origin_allowed(origin)) return respond(req, http::status::forbidden, "origin not allowed\n");
    if (shared_->feeds.size() >= shared_->limits.max_feed_clients)
      return respond(req, http::status::service_unavailable, "too many overlay clients\n");
    stream_.expires_never();
    handed_over_ = true;  // the feed session counts this connection from here
    auto filter = feed_filter(req.target());
    std::make_shared<FeedSession>(websocket::stream<beast::tcp_stream>(std::move(stream_)), shared_, std::move(filter))
        ->accept(std::move(req));
  }

  template <typename Request>
  void respond(const Request& req, http::status status, const char* text) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::method_not_allowed) res->set(http::field::allow, "GET, HEAD");
    res->keep_alive(false);
    res->body() = text;
    res->prepare_payload();
    write(res);
  }

  void write(std::shared_ptr<http::response<http::string_body>> res) {
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<OverlayServer::Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool handed_over_ = false;
};

OverlayServer::OverlayServer(asio::io_context& io, fs::path pages, StatesFn states, OverlayServerLimits limits)
    : shared_(std::make_shared<Shared>(Shared{io, std::move(pages), std::move(states), limits, 0, {}, 0, false, {}, false})),
      acceptor_(io) {}

OverlayServer::~OverlayServer() { stop(); }

bool OverlayServer::bind(uint16_t port) {
  beast::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(ep.protocol(), ec);
  if (ec) return false;
  // No SO_REUSEADDR: a port held by another program must fail here, not be shared.
  acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  return true;
}

ListenResult OverlayServer::listen(uint16_t preferred) {
  ListenResult result;
  if (bind(preferred)) {
    result.preferred = true;
  } else {
    bool bound = false;
    for (int i = 1; i <= shared_->limits.port_tries && !bound; ++i) {
      const int port = preferred + i;
      if (port > 65535) break;
      bound = bind(static_cast<uint16_t>(port));
    }
    if (!bound && !bind(0)) return result;
  }
  result.port = acceptor_.local_endpoint().port();
  accept();
  return result;
}

void OverlayServer::accept() {
  acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    if (shared->stopped) return;
    if (!ec) {
      if (shared->connections >= shared->limits.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);  // full: refuse rather than grow
      } else {
        ++shared->connections;
        std::make_shared<HttpSession>(std::move(socket), shared)->start();
      }
    }
    accept();
  });
}

void OverlayServer::push_state(const std::string& id, const json& state) {
  auto& feeds = shared_->feeds;
  if (feeds.empty()) return;
  auto frame = std::make_shared<const std::string>(frame_json({{"t", "state"}, {"id", id}, {"state", state}}));
  for (auto it = feeds.begin(); it != feeds.end();) {
    auto current = *it++;  // send() may drop (erase) this client, never another
    if (current->filter().wants_state(id)) current->send(frame);
  }
}

namespace {

constexpr std::size_t kEventsPerFrame = 256;

// Sends the events gathered in this turn of the loop: one frame {t:"events", list:[...]} per
// client (per 256 events), built once for every distinct event filter. Batching keeps a busy
// stream at one write per client per turn instead of one per event.
void flush_events(OverlayServer::Shared& s) {
  s.flush_posted = false;
  auto pending = std::move(s.pending);
  s.pending.clear();
  std::map<std::string, std::vector<std::shared_ptr<const std::string>>> by_filter;
  for (auto it = s.feeds.begin(); it != s.feeds.end();) {
    auto current = *it++;  // send() may drop (erase) this client, never another
    const auto& filter = current->filter();
    std::string key = filter.all_events ? "*" : "";
    if (!filter.all_events)
      for (const auto& e : filter.events) key += e + ",";
    auto [slot, fresh] = by_filter.try_emplace(key);
    auto& frames = slot->second;
    if (fresh) {
      std::string frame;
      std::size_t n = 0;
      auto close_frame = [&] {
        if (n == 0) return;
        frame += "]}";
        frames.push_back(std::make_shared<const std::string>(std::move(frame)));
        frame.clear();
        n = 0;
      };
      for (const auto& [type, text] : pending) {
        if (!filter.wants_event(type)) continue;
        frame += n == 0 ? R"({"t":"events","list":[)" : ",";
        frame += text;
        if (++n == kEventsPerFrame) close_frame();
      }
      close_frame();
    }
    for (const auto& frame : frames) current->send(frame);
  }
}

}  // namespace

void OverlayServer::push_event(const std::string& type, const json& data) {
  if (shared_->feeds.empty()) return;
  shared_->pending.emplace_back(type, frame_json({{"type", type}, {"data", data}}));
  if (shared_->flush_posted) return;
  shared_->flush_posted = true;
  asio::post(shared_->io, [shared = shared_] {
    if (!shared->stopped) flush_events(*shared);
  });
}

void OverlayServer::stop() {
  if (shared_->stopped) return;
  beast::error_code ec;
  acceptor_.close(ec);
  shared_->stopped = true;
  auto feeds = std::move(shared_->feeds);
  shared_->feeds.clear();
  for (auto& f : feeds) f->close();
}

const fs::path& OverlayServer::pages() const { return shared_->pages; }
std::size_t OverlayServer::feed_clients() const { return shared_->feeds.size(); }
uint64_t OverlayServer::dropped_slow_clients() const { return shared_->dropped; }

}  // namespace tvx::live::overlays
