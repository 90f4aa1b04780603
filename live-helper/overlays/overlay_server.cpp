#include "live-helper/overlays/overlay_server.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <map>
#include <system_error>

#include "live-helper/base/origin_checks.h"
#include "live-helper/overlays/http_rules.h"

namespace tvx::live::overlays {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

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

struct OverlayServer::Shared {
  asio::io_context& io;
  fs::path pages;
  StatesFn states;
  OverlayServerLimits limits;
  std::unique_ptr<loopback::Server> server;
  bool stopped = false;
  // Events of this turn of the loop, each serialised once ({type, data}); sent together.
  std::vector<std::pair<std::string, std::string>> pending;
  bool flush_posted = false;
};

namespace {

loopback::Limits socket_limits(const OverlayServerLimits& l) {
  loopback::Limits s;
  s.max_sockets = l.max_connections;
  s.max_pending = l.max_pending;
  s.max_websockets = l.max_feed_clients;
  s.request_timeout = l.request_timeout;
  s.greeting_timeout = l.request_timeout;
  s.max_frame_pending = 4096;  // pages send nothing we use
  s.max_frame = 4096;
  s.max_depth = 8;
  s.max_queue_frames = l.max_queue_frames;
  s.max_queue_bytes = l.max_queue_bytes;
  return s;
}

loopback::Response text_answer(http::status status, const char* text, unsigned version) {
  auto res = loopback::refusal(status, text, version);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
  return res;
}

}  // namespace

// One feed client: greeted with the states on connect; it never sends anything we use.
class FeedSession final : public loopback::Protocol {
 public:
  FeedSession(std::shared_ptr<OverlayServer::Shared> shared, FeedFilter filter)
      : shared_(std::move(shared)), filter_(std::move(filter)) {}

  const FeedFilter& filter() const { return filter_; }

  void on_open(loopback::Socket& socket) override {
    const json all = shared_->states();
    json states = json::object();
    for (const auto& [id, state] : all.items())
      if (filter_.wants_state(id)) states[id] = state;
    socket.send(frame_json({{"t", "hello"}, {"states", states}}));
  }
  void on_text(loopback::Socket&, std::string_view) override {}

 private:
  std::shared_ptr<OverlayServer::Shared> shared_;
  FeedFilter filter_;
};

// Page files (GET/HEAD, keep-alive) and the upgrade to the feed. A page request proves
// nothing: every connection stays pending, so slow or idle connections give way to new ones.
namespace {
loopback::Route route(const std::shared_ptr<OverlayServer::Shared>& shared, const loopback::Request& req) {
  const auto& limits = shared->limits;
  const unsigned v = req.version();
  if (is_feed_target(req.target())) {
    // The feed is a page of ours: once upgraded it keeps its place (its own cap aside).
    return loopback::Route::upgrade(std::make_shared<FeedSession>(shared, feed_filter(req.target())), true);
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    return loopback::Route::respond(text_answer(http::status::method_not_allowed, "GET or HEAD only\n", v));
  const auto file = page_file(req.target());
  std::optional<std::string> body;
  if (file) body = read_page(shared->pages, *file, limits.max_file_bytes);
  if (!body) return loopback::Route::respond(text_answer(http::status::not_found, "not found\n", v));
  loopback::Response res{http::status::ok, v};
  res.set(http::field::content_type, content_type(*file));
  res.set(http::field::cache_control, "no-cache");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", kPagePolicy);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(*body);
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();  // length stays the file's
  return loopback::Route::respond(std::move(res));
}
}  // namespace

OverlayServer::OverlayServer(asio::io_context& io, fs::path pages, StatesFn states, OverlayServerLimits limits)
    : shared_(std::make_shared<Shared>(Shared{io, std::move(pages), std::move(states), limits, nullptr, false, {}, false})) {
  loopback::Hooks hooks;
  hooks.origin_allowed = [](std::optional<std::string_view> origin) { return origin_allowed(origin); };
  hooks.route = [weak = std::weak_ptr<Shared>(shared_)](const loopback::Request& req) {
    auto shared = weak.lock();
    if (!shared) return loopback::Route::respond(loopback::refusal(http::status::service_unavailable, "stopping"));
    return route(shared, req);
  };
  hooks.host_refusal = "host not served\n";
  hooks.websockets_full = "too many overlay clients\n";
  shared_->server = std::make_unique<loopback::Server>(io.get_executor(), socket_limits(limits), std::move(hooks));
}

OverlayServer::~OverlayServer() { stop(); }

bool OverlayServer::bind(uint16_t port) {
  // No SO_REUSEADDR: a port held by another program must fail here, not be shared.
  return shared_->server->listen(port, false).has_value();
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
  result.port = shared_->server->port();
  return result;
}

namespace {

const FeedFilter& filter_of(loopback::Socket& socket) { return static_cast<FeedSession&>(socket.protocol()).filter(); }

}  // namespace

void OverlayServer::push_state(const std::string& id, const json& state) {
  if (shared_->server->websockets() == 0) return;
  auto frame = std::make_shared<const std::string>(frame_json({{"t", "state"}, {"id", id}, {"state", state}}));
  for (const auto& socket : shared_->server->sockets())
    if (filter_of(*socket).wants_state(id)) socket->send(frame);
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
  for (const auto& current : s.server->sockets()) {
    const auto& filter = filter_of(*current);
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
  if (shared_->server->websockets() == 0) return;
  shared_->pending.emplace_back(type, frame_json({{"type", type}, {"data", data}}));
  if (shared_->flush_posted) return;
  shared_->flush_posted = true;
  asio::post(shared_->io, [shared = shared_] {
    if (!shared->stopped) flush_events(*shared);
  });
}

void OverlayServer::stop() {
  if (shared_->stopped) return;
  shared_->stopped = true;
  shared_->server->stop();
}

const fs::path& OverlayServer::pages() const { return shared_->pages; }
std::size_t OverlayServer::feed_clients() const { return shared_->server->websockets(); }
uint64_t OverlayServer::dropped_slow_clients() const { return shared_->server->dropped_slow_readers(); }

}  // namespace tvx::live::overlays
