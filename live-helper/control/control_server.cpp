/*
 * Carries commands from the pages to the helper, and answers and events back, over WebSockets on
 * the loopback server. Text goes from on_text() through parse_client_frame() to Session::handle(),
 * by way of a parse thread when it is large, and replies return to the io_context thread, where
 * session state is changed without locks. Sessions and server work on one Shared object. Events go
 * out singly or through one common batch, which is flushed before a batching page's answer and
 * before a new page's snapshot so that order holds. After stop() nothing more is batched by the
 * timer.
 */
#include "live-helper/control/control_server.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/system/system_error.hpp>

#include "live-helper/base/origin_checks.h"
#include "live-helper/control/frames.h"

namespace tvx::live::control {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

loopback::Limits socket_limits(const ControlLimits& l) {
  loopback::Limits s;
  s.max_sockets = l.max_clients;
  s.max_pending = l.max_pending;
  s.request_timeout = l.handshake_timeout;
  s.greeting_timeout = l.auth_timeout;
  s.max_frame_pending = l.max_frame_before_auth;
  s.max_frame = l.max_frame;
  s.max_depth = l.max_depth;
  s.max_items = l.max_items;
  s.max_queue_frames = l.max_queue_frames;
  s.max_queue_bytes = l.max_queue_bytes;
  s.large_message_bytes = l.large_frame;
  // The budget is in bytes: with the defaults, two frames of the full max_frame size fit at once.
  s.max_large_message_bytes = l.max_large_frames * l.max_frame;
  return s;
}

// Accepts "/" and "/?x=1" but not "/ws"; rfind from position 0 tests the start only.
bool path_ok(std::string_view target) { return target == "/" || target.rfind("/?", 0) == 0; }

}  // namespace

struct ControlServer::Shared {
  Shared(asio::io_context& i, std::string t, SnapshotFn s, CommandFn c, ControlLimits l)
      : io(i), token(std::move(t)), snapshot(std::move(s)), command(std::move(c)), limits(l) {}
  asio::io_context& io;
  std::string token;
  SnapshotFn snapshot;
  CommandFn command;
  ControlLimits limits;
  std::unique_ptr<loopback::Server> server;
  // Set once by stop(); makes a second stop() do nothing and a late timer handler return.
  bool stopped = false;
  // Events waiting for the batching sessions, joined with commas; one batch for all of them.
  std::string batch;
  asio::steady_timer flush_timer{io};
  // True from the arming of the timer until the next flush, so a run of events starts one wait and
  // not one each.
  bool flush_armed = false;
  std::chrono::steady_clock::time_point last_flush{};
  // Frames past limits.large_frame (a saved sound) are parsed here, one at a time, so the loop
  // never spends the tenth of a second a 27 MB frame takes.
  asio::thread_pool parse_pool{1};
};

namespace {
// Declared ahead because Session calls it, while its body needs the complete Session.
void flush_batch(ControlServer::Shared& shared);
}

// One page's socket: auth, then commands; events reach it through broadcast().
class Session final : public loopback::Protocol, public std::enable_shared_from_this<Session> {
 public:
  explicit Session(std::shared_ptr<ControlServer::Shared> shared) : shared_(std::move(shared)) {}

  bool authenticated() const { return authed_; }
  bool batching() const { return batch_; }

  void on_text(loopback::Socket& socket, std::string_view text) override {
    if (text.size() <= shared_->limits.large_frame)
      return handle(socket, parse_client_frame(text, shared_->limits.max_depth), nullptr);
    // A large frame: parsed on the parse thread while this socket reads nothing more, so its
    // frames keep their order. Its place in the budget goes with it until its answer.
    socket.pause_reading();
    // The task outlives this call, so it takes its own copy of the text. It holds session and
    // socket weakly, so a page that leaves is not kept alive by its parse.
    asio::post(shared_->parse_pool, [weak = weak_from_this(), socket = socket.weak(), text = std::string(text),
                                     place = socket.message_place(), depth = shared_->limits.max_depth,
                                     &io = shared_->io]() mutable {
      auto frame = parse_client_frame(text, depth);
      // Gives the text's memory back before the parsed frame travels on; clear() would keep the
      // buffer.
      text = std::string();
      // Back to the io_context thread, the only one that may touch the session.
      asio::post(io, [weak, socket, place = std::move(place), frame = std::move(frame)]() mutable {
        auto self = weak.lock();
        auto open = socket.lock();
        // If the page left during the parse, the frame is dropped and its place in the budget is
        // freed with this handler.
        if (!self || !open || open->closed()) return;
        self->handle(*open, std::move(frame), std::move(place));
        // Only after handle(), so the next frame cannot overtake this one.
        open->resume_reading();
      });
    });
  }

 private:
  using Place = std::shared_ptr<loopback::LargeMessageBudget::Place>;

  // `place`: a large frame's place in the budget, kept until the command answers.
  void handle(loopback::Socket& socket, std::optional<ClientFrame> frame, Place place) {
    if (!frame) return;  // malformed or not ours: ignored
    switch (frame->kind) {
      case ClientFrame::Kind::Auth:
        // A wrong token gets no answer, just a closed socket.
        if (!token_matches(frame->token, shared_->token)) return socket.close();
        // Has to come before authed_ and batch_ are set: the flush reaches sessions that already
        // have both, so a newcomer is not sent events its snapshot covers.
        flush_batch(*shared_);  // what was made before the snapshot is in it
        authed_ = true;
        batch_ = frame->batch;
        socket.trust();
        socket.send(auth_frame(shared_->snapshot()));
        return;
      case ClientFrame::Kind::BadCmd:
        // Without an id the page could not match an answer to its command, so none is sent.
        if (!frame->id.is_null()) answer(socket, frame->id, CommandResult::failure("คำสั่งไม่ถูกต้อง", "BAD_REQUEST"));
        return;
      case ClientFrame::Kind::Cmd: break;
    }
    if (!authed_) {
      answer(socket, frame->id, CommandResult::failure("ยังไม่ได้ยืนยันตัวตนกับระบบไลฟ์", "UNAUTHORIZED"));
      return;
    }
    // Counted per socket. A refused command never raises the count, as the increment comes after
    // this test.
    if (in_flight_ >= shared_->limits.max_commands_in_flight) {
      answer(socket, frame->id, CommandResult::failure("ระบบไลฟ์ยังทำคำสั่งก่อนหน้าไม่เสร็จ ลองใหม่อีกครั้ง", "BUSY"));
      return;
    }
    // Lowered again in the reply, so a command must answer exactly once: no answer keeps the slot
    // taken, a second one would lower the count twice.
    ++in_flight_;
    auto& io = shared_->io;
    Reply reply = [weak = weak_from_this(), socket = socket.weak(), id = frame->id, &io,
                   place = std::move(place)](CommandResult r) mutable {
      place.reset();  // the command is done with the frame
      // The command may answer from another thread. On the io_context thread dispatch() runs this
      // at once, so the answer can be sent before the command call below returns.
      asio::dispatch(io, [weak, socket, id, r = std::move(r)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        // Comes before the socket is checked, so the slot is freed even when the answer has
        // nowhere to go.
        --self->in_flight_;
        if (auto s = socket.lock()) self->answer(*s, id, std::move(r));
      });
    };
    shared_->command(frame->cmd, frame->args, std::move(reply));
  }

  void answer(loopback::Socket& socket, const json& id, CommandResult r) {
    if (batch_) flush_batch(*shared_);  // events made before the answer reach the page first
    // Tested after the flush, since that sends on this socket too and could leave it closed.
    if (!socket.closed()) socket.send(res_frame(id, r.ok, r.data, r.error, r.code));
  }

  std::shared_ptr<ControlServer::Shared> shared_;
  std::size_t in_flight_ = 0;
  bool authed_ = false;
  bool batch_ = false;
};

namespace {

// The cast holds because the route hook below gives every upgraded socket a Session.
Session& session_of(loopback::Socket& socket) { return static_cast<Session&>(socket.protocol()); }

// Sends what has gathered as one frame, built once for all batching sessions. The timer is
// disarmed even when the batch is empty, and if no batching session is left the events are
// dropped.
void flush_batch(ControlServer::Shared& shared) {
  if (shared.flush_armed) {
    shared.flush_timer.cancel();
    shared.flush_armed = false;
  }
  if (shared.batch.empty()) return;
  const std::string frame = evts_frame(shared.batch);
  shared.batch.clear();
  shared.last_flush = std::chrono::steady_clock::now();
  for (const auto& socket : shared.server->sockets()) {
    auto& session = session_of(*socket);
    if (session.authenticated() && session.batching()) socket->send(frame);
  }
}

// Adds one item and sees to it that a flush follows: at once when the batch is full, otherwise by
// the timer.
void add_to_batch(const std::shared_ptr<ControlServer::Shared>& shared, const std::string& item) {
  auto& s = *shared;
  if (!s.batch.empty()) s.batch += ',';
  s.batch += item;
  if (s.batch.size() >= s.limits.max_batch_bytes) return flush_batch(s);
  if (s.flush_armed) return;
  s.flush_armed = true;
  // Counted from the last flush. With a 16 ms window and a flush at 100, an event at 105 waits
  // until 116; one at 150 finds 116 already past, so max() makes it due now.
  const auto due = s.last_flush + s.limits.batch_window;
  s.flush_timer.expires_at(std::max(due, std::chrono::steady_clock::now()));
  s.flush_timer.async_wait([weak = std::weak_ptr<ControlServer::Shared>(shared)](const boost::system::error_code& ec) {
    auto self = weak.lock();
    // cancel() cannot recall a handler that is already queued; a cleared flush_armed tells it that
    // its batch has gone out.
    if (ec || !self || self->stopped || !self->flush_armed) return;
    self->flush_armed = false;
    flush_batch(*self);
  });
}

}  // namespace

ControlServer::ControlServer(asio::io_context& io, std::string token, SnapshotFn snapshot, CommandFn command,
                             ControlLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(token), std::move(snapshot), std::move(command), limits)) {
  loopback::Hooks hooks;
  hooks.origin_allowed = [](std::optional<std::string_view> origin) { return origin_allowed(origin); };
  // Held weakly: the server that owns this hook is itself a member of Shared, so a strong pointer
  // would form a cycle.
  hooks.route = [weak = std::weak_ptr<Shared>(shared_)](const loopback::Request& req) {
    auto shared = weak.lock();
    if (!shared || !boost::beast::websocket::is_upgrade(req) || !path_ok(req.target()))
      return loopback::Route::respond(loopback::refusal(http::status::bad_request, "websocket on / only", req.version()));
    return loopback::Route::upgrade(std::make_shared<Session>(shared));
  };
  shared_->server = std::make_unique<loopback::Server>(io.get_executor(), socket_limits(limits), std::move(hooks));
}

ControlServer::~ControlServer() { stop(); }

uint16_t ControlServer::listen(uint16_t port) {
  std::string error;
  auto bound = shared_->server->listen(port, true, &error);
  // The code is address_in_use whatever the reason; the server's own text goes along as the
  // detail.
  if (!bound) throw boost::system::system_error(asio::error::address_in_use, error);
  return *bound;
}

void ControlServer::broadcast(const std::string& name, const json& data) {
  // Spares the serialising when no page is connected.
  if (shared_->server->websockets() == 0) return;
  std::string frame;
  bool batching = false;
  for (const auto& socket : shared_->server->sockets()) {
    auto& session = session_of(*socket);
    if (!session.authenticated()) continue;
    if (session.batching()) {
      batching = true;
      continue;
    }
    // Written when the first plain session needs it, then reused for the others.
    if (frame.empty()) frame = evt_frame(name, data);
    socket->send(frame);
  }
  // Once per event however many sessions batch, since they share the batch.
  if (batching) add_to_batch(shared_, evt_item(name, data));
}

// Events still in the batch are discarded, not sent. Parses not yet started are dropped, but
// join() waits for one that is running, so this call can take that long.
void ControlServer::stop() {
  if (shared_->stopped) return;
  shared_->stopped = true;
  shared_->flush_timer.cancel();
  shared_->batch.clear();
  shared_->server->stop();
  shared_->parse_pool.stop();
  shared_->parse_pool.join();
}

std::size_t ControlServer::clients() const { return shared_->server->connections(); }

std::size_t ControlServer::authenticated_clients() const {
  std::size_t n = 0;
  for (const auto& socket : shared_->server->sockets()) n += session_of(*socket).authenticated() ? 1 : 0;
  return n;
}

uint64_t ControlServer::dropped_slow_clients() const { return shared_->server->dropped_slow_readers(); }

loopback::LargeMessageBudget::Counts ControlServer::large_frames() const { return shared_->server->large_messages(); }

}  // namespace tvx::live::control
