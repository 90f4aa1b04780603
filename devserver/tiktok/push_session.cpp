/*
 * Runs one push connection as a chain of asynchronous handlers. start() finishes the WebSocket
 * upgrade, then one loop reads client frames and answers heartbeats while write_next() empties
 * queue_ one frame at a time. send(), drop() and stall() are the calls from outside: they post
 * their work onto the socket's executor, where the flags and the queue are used. Each handler
 * holds a shared_ptr to the session, which keeps it alive while an operation is pending.
 */
#include "devserver/tiktok/push_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "devserver/tiktok/script.h"
#include "devserver/tiktok/stand_in.h"
#include "live-helper/tiktok/proto/webcast.pb.h"

namespace tvx::dev::tiktok {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;

namespace {
constexpr size_t kMaxQueued = 4096;
}

PushSession::PushSession(beast::ssl_stream<beast::tcp_stream> stream, StandIn& owner, std::string user,
                         uint64_t room_id, bool gzip)
    : ws_(std::move(stream)), owner_(owner), user_(std::move(user)), room_id_(room_id), gzip_(gzip) {}

PushSession::~PushSession() = default;

void PushSession::start(beast::http::request<beast::http::string_body> req, std::vector<std::string> first) {
  // The WebSocket layer brings its own timeouts, so the one of the TCP layer must be off or the
  // two would clash.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(64 * 1024);
  ws_.binary(true);
  auto r = std::make_shared<beast::http::request<beast::http::string_body>>(std::move(req));
  ws_.async_accept(*r, [self = shared_from_this(), r, first = std::move(first)](beast::error_code ec) mutable {
    if (ec) return self->closed();
    self->open_ = true;
    for (auto& f : first) self->queue_.push_back(std::move(f));
    self->write_next();
    self->read();
  });
}

void PushSession::send(std::string frame) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    if (self->closed_ || self->stalled_ || self->stall_pending_) return;
    if (self->queue_.size() >= kMaxQueued) return self->drop();
    self->queue_.push_back(std::move(frame));
    if (self->open_) self->write_next();
  });
}

void PushSession::drop() {
  // Always queued: a caller may hold the stand-in's lock, which closed() takes.
  asio::post(ws_.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    beast::get_lowest_layer(self->ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(self->ws_).close();
    self->closed();
  });
}

void PushSession::stall() {
  asio::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->closed_ || self->stalled_) return;
    // A frame being written stays at the front until its write completes.
    self->queue_.erase(self->queue_.begin() + (self->writing_ && !self->queue_.empty() ? 1 : 0), self->queue_.end());
    self->stall_pending_ = true;
    if (self->open_) self->write_next();
  });
}

void PushSession::read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
}

void PushSession::on_read(beast::error_code ec) {
  if (ec) return closed();
  tvx::webcast::PushFrame f;
  auto data = in_.data();
  // A stalled session answers no heartbeats, but reading goes on so that a client leaving is still
  // noticed. Frames that do not parse or are not heartbeats are dropped.
  if (!stalled_ && f.ParseFromArray(data.data(), static_cast<int>(data.size())) && f.payload_type() == "hb") {
    queue_.push_back(build_heartbeat_reply(room_id_));
    write_next();
  }
  in_.consume(in_.size());
  read();
}

void PushSession::write_next() {
  if (writing_ || closed_ || stalled_) return;
  if (stall_pending_) {
    // An unmasked binary frame announcing 200 bytes, of which only 10 follow.
    stall_pending_ = false;
    stalled_ = true;
    writing_ = true;
    // Written to next_layer() so that the WebSocket layer adds no frame of its own. The explicit
    // length of 4 is needed because the header contains a zero byte, at which a plain C string
    // would end.
    auto partial = std::make_shared<std::string>(std::string("\x82\x7e\x00\xc8", 4) + std::string(10, '\x08'));
    asio::async_write(ws_.next_layer(), asio::buffer(*partial), [self = shared_from_this(), partial](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) self->closed();
      self->queue_.clear();
    });
    return;
  }
  if (queue_.empty()) return;
  writing_ = true;
  // The buffer merely points at the front string, so the frame is popped in the handler and not
  // here; push_back on a deque leaves references to its elements valid.
  ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
    self->writing_ = false;
    if (ec) return self->closed();
    self->queue_.pop_front();
    self->write_next();
  });
}

// A read error, a write error and drop() can each lead here, so the flag makes the report to the
// owner happen once.
void PushSession::closed() {
  if (closed_) return;
  closed_ = true;
  queue_.clear();
  owner_.session_closed(user_, this);
}

}  // namespace tvx::dev::tiktok
