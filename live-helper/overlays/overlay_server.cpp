#include "live-helper/overlays/overlay_server.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "core/config.h"
#include "live-helper/base/origin_checks.h"
#include "live-helper/overlays/http_rules.h"
#include "platform/memory_trim.h"

namespace tvx::live::overlays {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

// Pages are loaded by streaming software and by the launcher's miniatures; scripts and
// styles come only from this origin, pictures (viewers' avatars, gift icons) from TikTok's
// picture hosts: a viewer's profile pointing at a local address must not make the streamer's
// machine send it requests.
std::string page_policy(const std::vector<std::string>& picture_hosts) {
  std::string img = "img-src 'self' data:";
  for (const auto& h : picture_hosts) {
    // Source patterns only: a character that could end the directive or start another is not one.
    if (h.find_first_of(" ;,'\r\n\t") != std::string::npos || h.rfind("https://", 0) != 0) continue;
    img += " " + h;
  }
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; " + img +
         "; connect-src 'self'; object-src 'none'; base-uri 'none'";
}

// The file's content, or nothing unless it is a regular file inside `root` reached without
// following any link (a link could lead out of the pages folder).
std::optional<std::string> read_page(const fs::path& root, const std::string& relative, std::size_t max_bytes) {
  std::error_code ec;
  fs::path path = root;
  // Checks the path one part at a time, since a link in a middle folder would be followed
  // unnoticed if just the last part were tested: for "a/b.js" both "a" and "a/b.js" are looked at.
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
  // The file may have shrunk since file_size(); this keeps what was read and cuts the zero bytes
  // behind it.
  body.resize(static_cast<std::size_t>(in.gcount()));
  return body;
}

// Invalid UTF-8 in a name or comment becomes the replacement character; the strict handler would
// throw out of a push.
std::string frame_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The kernel's share of a feed client that does not read: without a bound, loopback sockets
// grow their send buffers to megabytes each. Overlay frames are small; this is many of them.
constexpr int kFeedSendBuffer = 256 * 1024;
// Freed feed memory is handed back to the system once this much came loose.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;

// The bytes of all feed frames alive, each counted once however many clients hold it.
struct FrameMeter {
  std::size_t bytes = 0;
  std::size_t released = 0;  // since memory was last handed back
};

using Frame = std::shared_ptr<const std::string>;

Frame make_frame(const std::shared_ptr<FrameMeter>& meter, std::string text) {
  const std::size_t size = text.capacity();
  meter->bytes += size;
  return Frame(new std::string(std::move(text)), [meter, size](const std::string* frame) {
    meter->bytes -= size;
    meter->released += size;
    delete frame;
  });
}

}  // namespace

class FeedSession;

struct OverlayServer::Shared {
  Shared(asio::io_context& i, fs::path p, StatesFn st, OverlayServerLimits l, std::string policy_text)
      : io(i), pages(std::move(p)), states(std::move(st)), limits(l), policy(std::move(policy_text)) {}

  asio::io_context& io;
  fs::path pages;
  StatesFn states;
  OverlayServerLimits limits;
  std::string policy;  // the pages' content-security policy
  std::unique_ptr<loopback::Server> server;
  bool stopped = false;
  // Events of this turn of the loop, each serialised once ({type, data}); sent together.
  std::vector<std::pair<std::string, std::string>> pending;
  bool flush_posted = false;
  std::shared_ptr<FrameMeter> meter = std::make_shared<FrameMeter>();
  uint64_t dropped_for_bound = 0;
  bool trim_posted = false;
};

namespace {
// Hands freed feed memory back to the system once enough came loose (coalesced: one pass after
// a burst of closes).
void trim_later(const std::shared_ptr<OverlayServer::Shared>& s) {
  if (s->trim_posted || s->meter->released < kTrimAfterBytes) return;
  s->trim_posted = true;
  asio::post(s->io, [s] {
    s->trim_posted = false;
    s->meter->released = 0;
    platform::return_free_memory();
  });
}
}  // namespace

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
  s.send_buffer_bytes = kFeedSendBuffer;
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
  // Behind: at the start of the latest fan-out, what it was sent before had not all gone out.
  bool behind() const { return behind_; }
  void note_backlog(const loopback::Socket& socket) { behind_ = socket.backlog_bytes() > 0; }

  void on_open(loopback::Socket& socket) override {
    const json all = shared_->states();
    json states = json::object();
    for (const auto& [id, state] : all.items())
      if (filter_.wants_state(id)) states[id] = state;
    socket.send(make_frame(shared_->meter, frame_json({{"t", "hello"}, {"states", states}})));
  }
  void on_text(loopback::Socket&, std::string_view) override {}
  void on_close(loopback::Socket&) override { trim_later(shared_); }

 private:
  std::shared_ptr<OverlayServer::Shared> shared_;
  FeedFilter filter_;
  bool behind_ = false;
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
  res.set("Content-Security-Policy", shared->policy);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(*body);
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();  // length stays the file's
  return loopback::Route::respond(std::move(res));
}
}  // namespace

OverlayServer::OverlayServer(asio::io_context& io, fs::path pages, StatesFn states, OverlayServerLimits limits,
                             std::vector<std::string> picture_hosts)
    : shared_(std::make_shared<Shared>(io, std::move(pages), std::move(states), limits,
                                       page_policy(picture_hosts.empty() ? Config{}.tiktok_image_hosts : picture_hosts))) {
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

FeedSession& feed_of(loopback::Socket& socket) { return static_cast<FeedSession&>(socket.protocol()); }
const FeedFilter& filter_of(loopback::Socket& socket) { return feed_of(socket).filter(); }

// Keeps the frames of all clients together within the feed's bound: while they hold more, the
// client furthest behind (most bytes waiting) is closed. A client that took everything it was
// sent before this fan-out is keeping up and is never closed for this.
void keep_within_bound(OverlayServer::Shared& s, const std::vector<std::shared_ptr<loopback::Socket>>& sockets) {
  if (s.meter->bytes <= s.limits.max_feed_bytes) return;
  std::vector<std::shared_ptr<loopback::Socket>> behind;
  for (const auto& socket : sockets)
    if (!socket->closed() && (feed_of(*socket).behind() || socket->waiting_messages() > 0)) behind.push_back(socket);
  std::sort(behind.begin(), behind.end(), [](const auto& a, const auto& b) { return a->backlog_bytes() > b->backlog_bytes(); });
  for (const auto& socket : behind) {
    if (s.meter->bytes <= s.limits.max_feed_bytes) break;
    ++s.dropped_for_bound;  // its page reconnects and gets a fresh hello
    socket->close();
  }
}

}  // namespace

void OverlayServer::push_state(const std::string& id, const json& state) {
  if (shared_->server->websockets() == 0) return;
  auto frame = make_frame(shared_->meter, frame_json({{"t", "state"}, {"id", id}, {"state", state}}));
  const auto sockets = shared_->server->sockets();
  for (const auto& socket : sockets) {
    feed_of(*socket).note_backlog(*socket);
    if (filter_of(*socket).wants_state(id)) socket->send(frame);
  }
  frame.reset();
  keep_within_bound(*shared_, sockets);
}

namespace {

constexpr std::size_t kEventsPerFrame = 256;

// Sends the events gathered in this turn of the loop: one frame {t:"events", list:[...]} per
// client (per 256 events). Clients whose filters pick the same events of this turn share the
// same frames, built once: what counts is the content, not how the filter was written.
// Batching keeps a busy stream at one write per client per turn instead of one per event.
void flush_events(OverlayServer::Shared& s) {
  s.flush_posted = false;
  auto pending = std::move(s.pending);
  s.pending.clear();
  std::vector<std::string_view> types;  // the event types of this turn, each once
  for (const auto& [type, text] : pending)
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  std::map<std::vector<bool>, std::vector<Frame>> by_content;
  const auto sockets = s.server->sockets();
  for (const auto& current : sockets) {
    feed_of(*current).note_backlog(*current);
    const auto& filter = filter_of(*current);
    std::vector<bool> wanted(types.size());
    bool any = false;
    for (std::size_t i = 0; i < types.size(); ++i) any |= (wanted[i] = filter.wants_event(types[i]));
    if (!any) continue;
    auto [slot, fresh] = by_content.try_emplace(std::move(wanted));
    auto& frames = slot->second;
    if (fresh) {
      const auto& picked = slot->first;
      std::string frame;
      std::size_t n = 0;
      auto close_frame = [&] {
        if (n == 0) return;
        frame += "]}";
        frames.push_back(make_frame(s.meter, std::move(frame)));
        frame = std::string();
        n = 0;
      };
      for (const auto& [type, text] : pending) {
        const auto at = static_cast<std::size_t>(std::find(types.begin(), types.end(), type) - types.begin());
        if (!picked[at]) continue;
        frame += n == 0 ? R"({"t":"events","list":[)" : ",";
        frame += text;
        if (++n == kEventsPerFrame) close_frame();
      }
      close_frame();
    }
    for (const auto& frame : frames) current->send(frame);
  }
  by_content.clear();  // frames no client took are freed before the count is looked at
  keep_within_bound(s, sockets);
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
uint64_t OverlayServer::dropped_slow_clients() const {
  return shared_->server->dropped_slow_readers() + shared_->dropped_for_bound;
}
std::size_t OverlayServer::held_feed_bytes() const { return shared_->meter->bytes; }

}  // namespace tvx::live::overlays
