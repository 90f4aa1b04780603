#include "live-helper/control/control_server.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "live-helper/control/coalescing_stream.h"
#include "live-helper/base/origin_checks.h"
#include "live-helper/control/frames.h"

namespace tvx::live::control {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct ControlServer::Shared {
  Shared(asio::io_context& i, std::string t, SnapshotFn s, CommandFn c, ControlLimits l)
      : io(i), token(std::move(t)), snapshot(std::move(s)), command(std::move(c)), limits(l) {}
  asio::io_context& io;
  std::string token;
  SnapshotFn snapshot;
  CommandFn command;
  ControlLimits limits;
  std::list<std::shared_ptr<Session>> sessions;
  uint64_t dropped = 0;
  bool stopped = false;
  // Events waiting for the batching sessions, joined with commas; one batch for all of them.
  std::string batch;
  asio::steady_timer flush_timer{io};
  bool flush_armed = false;
  std::chrono::steady_clock::time_point last_flush{};
};

namespace {
void flush_batch(ControlServer::Shared& shared);
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ControlServer::Shared> shared)
      : ws_(std::move(socket)), shared_(std::move(shared)), auth_timer_(shared_->io) {}

  void start(std::list<std::shared_ptr<Session>>::iterator self) {
    self_ = self;
    parser_.header_limit(8 * 1024);
    beast::get_lowest_layer(ws_).expires_after(shared_->limits.handshake_timeout);
    http::async_read(beast::get_lowest_layer(ws_), buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  bool authenticated() const { return authed_; }
  bool batching() const { return batch_; }

  void send(const std::string& frame) {
    if (closed_) return;
    const auto& lim = shared_->limits;
    auto& out = ws_.next_layer();
    if (out.failed()) return close();
    if (out.backlog_messages() >= lim.max_queue_frames || out.backlog_bytes() + frame.size() > lim.max_queue_bytes) {
      // A page that does not keep up is dropped; it reconnects and gets a fresh snapshot.
      ++shared_->dropped;
      close();
      return;
    }
    out.write_text_message(frame);
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    auth_timer_.cancel();
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    if (!shared_->stopped) shared_->sessions.erase(self_);  // last: may release this object
  }

 private:
  static bool path_ok(std::string_view target) { return target == "/" || target.rfind("/?", 0) == 0; }

  void on_request(beast::error_code ec) {
    if (ec) return close();
    const auto& req = parser_.get();
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    if (!websocket::is_upgrade(req) || !path_ok(req.target())) return refuse(http::status::bad_request);
    if (!origin_allowed(origin)) return refuse(http::status::forbidden);
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(shared_->limits.max_frame_before_auth);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code e) { self->on_accept(e); });
  }

  void refuse(http::status status) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain");
    res->body() = status == http::status::forbidden ? "origin not allowed\n" : "websocket on / only\n";
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(beast::get_lowest_layer(ws_), *res,
                      [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
  }

  void on_accept(beast::error_code ec) {
    if (ec) return close();
    auth_timer_.expires_after(shared_->limits.auth_timeout);
    auth_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& e) {
      auto self = weak.lock();
      if (!e && self && !self->authed_) self->close();
    });
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec || closed_) return close();
    if (ws_.got_text()) {
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      handle(text);
    } else {
      buffer_.consume(buffer_.size());  // binary frames carry nothing we read
    }
    if (!closed_) read();
  }

  void handle(const std::string& text) {
    auto frame = parse_client_frame(text, shared_->limits.max_depth);
    if (!frame) return;  // malformed or not ours: ignored
    switch (frame->kind) {
      case ClientFrame::Kind::Auth:
        if (!token_matches(frame->token, shared_->token)) return close();
        flush_batch(*shared_);  // what was made before the snapshot is in it
        authed_ = true;
        batch_ = frame->batch;
        auth_timer_.cancel();
        ws_.read_message_max(shared_->limits.max_frame);
        send(auth_frame(shared_->snapshot()));
        return;
      case ClientFrame::Kind::BadCmd:
        if (!frame->id.is_null()) answer(frame->id, CommandResult::failure("คำสั่งไม่ถูกต้อง", "BAD_REQUEST"));
        return;
      case ClientFrame::Kind::Cmd: break;
    }
    if (!authed_) {
      answer(frame->id, CommandResult::failure("ยังไม่ได้ยืนยันตัวตนกับระบบไลฟ์", "UNAUTHORIZED"));
      return;
    }
    if (in_flight_ >= shared_->limits.max_commands_in_flight) {
      answer(frame->id, CommandResult::failure("ระบบไลฟ์ยังทำคำสั่งก่อนหน้าไม่เสร็จ ลองใหม่อีกครั้ง", "BUSY"));
      return;
    }
    ++in_flight_;
    auto& io = shared_->io;
    Reply reply = [weak = weak_from_this(), id = frame->id, &io](CommandResult r) {
      asio::dispatch(io, [weak, id, r = std::move(r)]() mutable {
        if (auto self = weak.lock()) {
          --self->in_flight_;
          self->answer(id, std::move(r));
        }
      });
    };
    shared_->command(frame->cmd, frame->args, std::move(reply));
  }

  void answer(const json& id, CommandResult r) {
    if (batch_) flush_batch(*shared_);  // events made before the answer reach the page first
    if (!closed_) send(res_frame(id, r.ok, r.data, r.error, r.code));
  }

  websocket::stream<CoalescingStream> ws_;
  std::shared_ptr<ControlServer::Shared> shared_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  asio::steady_timer auth_timer_;
  std::list<std::shared_ptr<Session>>::iterator self_;
  std::size_t in_flight_ = 0;
  bool authed_ = false;
  bool batch_ = false;
  bool closed_ = false;
};

namespace {

void flush_batch(ControlServer::Shared& shared) {
  if (shared.flush_armed) {
    shared.flush_timer.cancel();
    shared.flush_armed = false;
  }
  if (shared.batch.empty()) return;
  const std::string frame = evts_frame(shared.batch);
  shared.batch.clear();
  shared.last_flush = std::chrono::steady_clock::now();
  auto& sessions = shared.sessions;
  for (auto it = sessions.begin(); it != sessions.end();) {
    auto current = *it++;  // send() may drop (erase) this session, never another
    if (current->authenticated() && current->batching()) current->send(frame);
  }
}

void add_to_batch(const std::shared_ptr<ControlServer::Shared>& shared, const std::string& item) {
  auto& s = *shared;
  if (!s.batch.empty()) s.batch += ',';
  s.batch += item;
  if (s.batch.size() >= s.limits.max_batch_bytes) return flush_batch(s);
  if (s.flush_armed) return;
  s.flush_armed = true;
  const auto due = s.last_flush + s.limits.batch_window;
  s.flush_timer.expires_at(std::max(due, std::chrono::steady_clock::now()));
  s.flush_timer.async_wait([weak = std::weak_ptr<ControlServer::Shared>(shared)](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self || self->stopped || !self->flush_armed) return;
    self->flush_armed = false;
    flush_batch(*self);
  });
}

}  // namespace

ControlServer::ControlServer(asio::io_context& io, std::string token, SnapshotFn snapshot, CommandFn command,
                             ControlLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(token), std::move(snapshot), std::move(command), limits)),
      acceptor_(io) {}

ControlServer::~ControlServer() { stop(); }

uint16_t ControlServer::listen(uint16_t port) {
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  accept();
  return acceptor_.local_endpoint().port();
}

void ControlServer::accept() {
  acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    if (shared->stopped) return;
    if (!ec) {
      if (shared->sessions.size() >= shared->limits.max_clients) {
        beast::error_code ignored;
        socket.close(ignored);  // full: refuse rather than grow
      } else {
        auto session = std::make_shared<Session>(std::move(socket), shared);
        shared->sessions.push_back(session);
        session->start(std::prev(shared->sessions.end()));
      }
    }
    accept();
  });
}

void ControlServer::broadcast(const std::string& name, const json& data) {
  auto& sessions = shared_->sessions;
  if (sessions.empty()) return;
  std::string frame;
  bool batching = false;
  for (auto it = sessions.begin(); it != sessions.end();) {
    auto current = *it++;  // send() may drop (erase) this session, never another
    if (!current->authenticated()) continue;
    if (current->batching()) {
      batching = true;
      continue;
    }
    if (frame.empty()) frame = evt_frame(name, data);
    current->send(frame);
  }
  if (batching) add_to_batch(shared_, evt_item(name, data));
}

void ControlServer::stop() {
  if (shared_->stopped) return;
  beast::error_code ec;
  acceptor_.close(ec);
  shared_->stopped = true;
  shared_->flush_timer.cancel();
  shared_->batch.clear();
  auto sessions = std::move(shared_->sessions);
  shared_->sessions.clear();
  for (auto& s : sessions) s->close();
}

std::size_t ControlServer::clients() const { return shared_->sessions.size(); }

std::size_t ControlServer::authenticated_clients() const {
  std::size_t n = 0;
  for (const auto& s : shared_->sessions) n += s->authenticated() ? 1 : 0;
  return n;
}

uint64_t ControlServer::dropped_slow_clients() const { return shared_->dropped; }

}  // namespace tvx::live::control
