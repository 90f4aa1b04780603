#include "devserver/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <iostream>
#include <memory>
#include <optional>

#include "devserver/tiktok/stand_in.h"
#include "devserver/speech/stand_in.h"

namespace tvx::dev {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Unfinished request bodies together may hold at most this much: many slow uploads cannot
// take the server's memory. A body's place is taken from its header, before it is read.
constexpr uint64_t kMaxPendingBodyBytes = 48ull << 20;
std::atomic<uint64_t> g_pending_body_bytes{0};
// Connections open at once.
constexpr size_t kMaxConnections = 256;
// accept_next takes a place before the Connection exists; the destructor gives it back, or
// accept_next itself when it turns the socket away.
std::atomic<size_t> g_connections{0};

// How long a kept-alive connection may wait for its next request: a minute, as common servers
// allow, unless TVX_DEVSERVER_KEEP_ALIVE_SECONDS says otherwise. A suite sets it long so that a
// client waiting on a response it holds already (bytes kept in its TLS buffer) hangs visibly
// instead of being freed by the server's close a minute later.
std::chrono::seconds keep_alive_limit() {
  static const std::chrono::seconds limit = [] {
    const char* text = std::getenv("TVX_DEVSERVER_KEEP_ALIVE_SECONDS");
    long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 && seconds <= 86400 ? seconds : 60);
  }();
  return limit;
}

// Password hashing is slow by design: it runs here, so that a burst of sign-ins never holds
// the I/O threads that answer everything else.
// Never destroyed: at exit its threads end with the process, after the I/O loop is gone.
asio::thread_pool& hashing_pool() {
  // With two threads, at most two password requests are worked on at once; the rest wait in the
  // pool's queue.
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Made only with a place counted in g_connections; gives it back when gone.
  Connection(tcp::socket socket, asio::ssl::context& tls, Service& service)
      : stream_(std::move(socket), tls), service_(service) {}
  ~Connection() {
    // A connection can end with bytes still reserved, for example when writing the 100-continue
    // answer fails.
    release_body();
    --g_connections;
  }

  void run() {
    // The accept handler does not run on this socket's strand, so the first operation is moved
    // there; later handlers then stay on it.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(20));
      self->stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self](beast::error_code ec) {
                                      if (!ec) self->read_header();
                                    });
    });
  }

 private:
  void read_header() {
    head_ = false;  // a HEAD before does not shape the next answer
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    // The real cap depends on the path; it is set once the header is known.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::get_lowest_layer(stream_).expires_after(keep_alive_limit());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return fail(ec);
    started_ = std::chrono::steady_clock::now();
    auto& head = parser_->get();
    std::string_view target = head.target();
    std::string_view path = target.substr(0, target.find('?'));
    uint64_t limit = Service::body_limit(path);
    parser_->body_limit(limit);
    // A chunked body declares no length and passes here; the parser's limit stops it later, in
    // on_read.
    if (auto len = parser_->content_length(); len && *len > limit) return too_large();
    HttpReq early;
    early.method = std::string(head.method_string());
    early.path = std::string(path);
    early.session_header = std::string(head["x-tvx-session"]);
    early.hwid_header = std::string(head["x-tvx-hwid"]);
    if (auto refusal = service_.before_body(early)) return refuse_early(std::move(*refusal));
    // A chunked body does not announce its size, so it reserves the path's whole limit. With
    // neither a length nor chunking there is no body to reserve for.
    uint64_t want = parser_->content_length().value_or(parser_->chunked() ? limit : 0);
    if (want > 0) {
      // Adding before checking lets threads reserve without a lock. With 40 MiB pending, a 10 MiB
      // request makes 50, over the 48 allowed, so it takes its 10 back and answers 503.
      if (g_pending_body_bytes.fetch_add(want) + want > kMaxPendingBodyBytes) {
        g_pending_body_bytes -= want;
        HttpResp busy;
        busy.status = 503;
        busy.body = R"({"success":false,"code":"BUSY","message":"เซิร์ฟเวอร์ไม่ว่าง — ลองใหม่อีกครั้ง"})";
        busy.headers.emplace_back("Retry-After", "1");
        return refuse_early(std::move(busy));
      }
      // Set only once the reservation stands, because release_body subtracts this amount.
      body_bytes_ = want;
    }
    // Such a client may hold its body back until it sees this interim answer. It is sent only
    // after the size, before_body and memory checks have passed.
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     head.version());
      return http::async_write(stream_, *cont,
                               [self = shared_from_this(), cont](beast::error_code e, size_t) {
                                 if (e) return self->fail(e);
                                 self->read_body();
                               });
    }
    read_body();
  }

  // No new deadline is set here, so the 60 seconds begun in read_header cover the header and the
  // body together.
  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code e, size_t) { self->on_read(e); });
  }

  // Answers 413 and then reads (and drops) what the client still sends, so it sees the answer
  // instead of a reset connection.
  void too_large() {
    HttpResp r;
    r.status = 413;
    r.body = R"({"success":false,"code":"TOO_LARGE","message":"ข้อมูลมีขนาดใหญ่เกินไป"})";
    refuse_early(std::move(r));
  }

  // An answer from the header alone; the body (if any) is read and dropped, never kept.
  void refuse_early(HttpResp r) {
    release_body();
    // Unread body bytes would be taken for the next request, so the connection cannot be reused.
    keep_alive_ = false;
    drain_ = true;
    version_ = parser_->get().version();
    send(std::move(r), std::string(parser_->get().method_string()),
         std::string(parser_->get().target().substr(0, parser_->get().target().find('?'))));
  }

  // Ends on an error, on five seconds without data, or once more than 16 MiB has been dropped.
  void drain() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](
                                                        beast::error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > 16u * 1024 * 1024) return self->close();
      self->drain();
    });
  }

  // Zeroing the share makes a repeated call harmless: on_read releases it, and too_large may then
  // come here again.
  void release_body() {
    g_pending_body_bytes -= body_bytes_;
    body_bytes_ = 0;
  }

  void on_read(beast::error_code ec) {
    release_body();  // from here the body is the request's, held while it is answered
    if (ec == http::error::body_limit) return too_large();
    if (ec) return fail(ec);
    auto& req = parser_->get();
    // The TikTok stand-in's push channel takes the connection over.
    if (service_.tiktok() && beast::websocket::is_upgrade(req) &&
        tiktok::StandIn::is_push_path(req.target().substr(0, req.target().find('?')))) {
      std::cerr << "devserver: GET " << tiktok::kPushPath << " 101\n";
      return service_.tiktok()->accept_push(std::move(stream_), parser_->release());
    }
    // So does the neural-voice stand-in's WebSocket.
    if (service_.speech() && beast::websocket::is_upgrade(req) &&
        speech::StandIn::is_voice_path(req.target().substr(0, req.target().find('?')))) {
      return service_.speech()->accept_voice(std::move(stream_), parser_->release());
    }
    HttpReq in;
    in.method = std::string(req.method_string());
    std::string target(req.target());
    auto q = target.find('?');
    in.path = target.substr(0, q);
    if (q != std::string::npos) in.query = target.substr(q + 1);
    in.content_type = std::string(req[http::field::content_type]);
    in.session_header = std::string(req["x-tvx-session"]);
    in.hwid_header = std::string(req["x-tvx-hwid"]);
    in.admin_header = std::string(req["x-tvx-admin"]);
    in.api_key_header = std::string(req["x-api-key"]);
    in.origin_header = std::string(req[http::field::origin]);
    in.referer_header = std::string(req[http::field::referer]);
    in.user_agent = std::string(req[http::field::user_agent]);
    in.range = std::string(req[http::field::range]);
    in.body = std::move(req.body());
    beast::error_code peer_error;
    auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(peer_error);
    if (!peer_error) in.peer = peer.address().to_string();
    keep_alive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    version_ = req.version();
    if (Service::hashes_password(in.path)) {
      return asio::post(hashing_pool(), [self = shared_from_this(), in = std::move(in)] {
        HttpResp out = self->service_.handle(in);
        asio::post(self->stream_.get_executor(),
                   [self, out = std::move(out), method = in.method, path = in.path]() mutable {
                     self->send(std::move(out), method, path);
                   });
      });
    }
    HttpResp out = service_.handle(in);
    send(std::move(out), in.method, in.path);
  }

  template <typename Res>
  void finish(Res& res, const HttpResp& r) {
    res.version(version_);
    res.result(r.status);
    res.set(http::field::server, "torvex-devserver");
    if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) res.set(k, v);
    res.keep_alive(keep_alive_);
  }

  void send(HttpResp r, const std::string& method, const std::string& path) {
    log_line_ = method + " " + path + " " + std::to_string(r.status);
    if (!r.file.empty()) {
      beast::error_code ec;
      http::file_body::value_type body;
      body.open(r.file.c_str(), beast::file_mode::scan, ec);
      if (ec) {
        r = HttpResp{};
        r.status = 404;
        r.body = R"({"success":false,"code":"NOT_FOUND","message":"ไม่พบไฟล์"})";
      } else {
        auto size = body.size();
        if (r.file_offset > 0 || r.file_length) {
          const uint64_t offset = std::min<uint64_t>(r.file_offset, size);
          size = std::min<uint64_t>(r.file_length.value_or(size), size - offset);
          body.file().seek(offset, ec);
        }
        if (head_) {
          auto res = std::make_shared<http::response<http::empty_body>>();
          finish(*res, r);
          res->content_length(size);
          return write(res);
        }
        auto res = std::make_shared<http::response<http::empty_body>>();
        finish(*res, r);
        res->content_length(size);
        return stream_file(res, std::make_shared<beast::file>(std::move(body.file())), size);
      }
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    finish(*res, r);
    if (r.status == 204 || r.status == 304) {
      return write(res);
    }
    size_t len = r.body.size();
    if (!head_) res->body() = std::move(r.body);
    res->content_length(len);
    write(res);
  }

  // Installers can be gigabytes: the header goes first, then the file in large pieces (Beast's
  // file body reads 4 KiB at a time, which caps TLS throughput far below the disk's).
  void stream_file(std::shared_ptr<http::response<http::empty_body>> res,
                   std::shared_ptr<beast::file> file, std::uint64_t size) {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    // The serializer refers to *res, so the handler captures both to keep them alive until the
    // write completes.
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    http::async_write_header(stream_, *sr,
                             [self = shared_from_this(), res, sr, file, size](beast::error_code ec,
                                                                             size_t) {
                               if (ec) return self->fail(ec);
                               if (!self->file_buf_) self->file_buf_ = std::make_unique<char[]>(kFileChunk);
                               self->pump(file, size);
                             });
  }

  // Sends one piece and calls itself with what is left: 600 KiB goes out as 256, 256 and 88 KiB,
  // and the call with 0 left finishes the answer. A file that grows meanwhile is still sent only
  // up to the announced size.
  void pump(std::shared_ptr<beast::file> file, std::uint64_t left) {
    if (left == 0) return after_write();
    beast::error_code ec;
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, kFileChunk));
    size_t n = file->read(file_buf_.get(), want, ec);
    // The announced length can no longer be met, and cutting the connection shows the client that
    // the download is incomplete.
    if (ec || n == 0) return beast::get_lowest_layer(stream_).close();  // file shrank: cut off
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    asio::async_write(stream_, asio::buffer(file_buf_.get(), n),
                      [self = shared_from_this(), file, left, n](beast::error_code e, size_t) {
                        if (e) return self->fail(e);
                        self->pump(file, left - n);
                      });
  }

  // drain_ is checked first because refuse_early also clears keep_alive_, and close() would skip
  // the draining.
  void after_write() {
    log();
    if (drain_) return drain();
    if (!keep_alive_) return close();
    read_header();
  }

  template <typename Res>
  void write(std::shared_ptr<Res> res) {
    // Large downloads may take a while: the timeout guards stalls, not total length.
    beast::get_lowest_layer(stream_).expires_never();
    auto sr = std::make_shared<http::serializer<false, typename Res::body_type>>(*res);
    write_some(res, sr);
  }

  template <typename Res, typename Sr>
  void write_some(std::shared_ptr<Res> res, std::shared_ptr<Sr> sr) {
    // Renewed for each partial write, so a long answer survives while it keeps moving.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    http::async_write_some(stream_, *sr,
                           [self = shared_from_this(), res, sr](beast::error_code ec, size_t) {
                             if (ec) return self->fail(ec);
                             if (!sr->is_done()) return self->write_some(res, sr);
                             self->after_write();
                           });
  }

  void log() {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
                  .count();
    // Paths only: queries may carry one-time states and tickets, bodies carry passwords.
    static const std::string quiet = "/api/tvx/beat 200";
    // Compares the end of the line because the method comes first: "POST /api/tvx/beat 200" is not
    // logged, but the same path with 401 is.
    bool beat_ok = log_line_.size() >= quiet.size() &&
                   log_line_.compare(log_line_.size() - quiet.size(), quiet.size(), quiet) == 0;
    if (!beat_ok) std::cerr << "devserver: " << log_line_ << " " << static_cast<long>(ms) << "ms\n";
  }

  // An orderly end gets a TLS shutdown, a malformed request gets a 400, and everything else,
  // timeouts included, drops the socket at once.
  void fail(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::eof) return close();
    if (ec == http::error::bad_target || ec == http::error::bad_method ||
        ec == http::error::bad_version || ec == http::error::bad_field ||
        ec == http::error::header_limit || ec == http::error::bad_value ||
        ec == http::error::bad_chunk || ec == http::error::bad_content_length) {
      HttpResp r;
      r.status = 400;
      r.body = R"({"success":false,"code":"BAD_HTTP","message":"คำขอไม่ถูกต้อง"})";
      keep_alive_ = false;
      // The parse failed, so the request's own version cannot be relied on and HTTP/1.1 is
      // assumed.
      version_ = 11;
      return send(std::move(r), "-", "-");
    }
    beast::get_lowest_layer(stream_).close();
  }

  void close() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    // The result does not matter: whether the peer answers or the five seconds run out, the socket
    // is closed.
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
      beast::get_lowest_layer(self->stream_).close();
    });
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
  Service& service_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
  bool drain_ = false;
  size_t drained_ = 0;
  std::array<char, 16384> scratch_{};
  static constexpr size_t kFileChunk = 256 * 1024;
  std::unique_ptr<char[]> file_buf_;
  bool head_ = false;
  uint64_t body_bytes_ = 0;  // this connection's share of g_pending_body_bytes
  unsigned version_ = 11;
  std::chrono::steady_clock::time_point started_;
  std::string log_line_;
};

void accept_next(tcp::acceptor& acceptor, asio::ssl::context& tls, Service& service) {
  // A strand for each socket keeps one connection's handlers from overlapping when several threads
  // run the loop.
  acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                        [&acceptor, &tls, &service](beast::error_code ec, tcp::socket socket) {
                          // The acceptor was closed or cancelled, so the loop ends; after other
                          // errors it goes on accepting.
                          if (ec == asio::error::operation_aborted) return;
                          // fetch_add returns the count before adding, so 255 admits the last
                          // connection and 256 means full. No Connection exists on that path, so
                          // the place is given back by hand.
                          if (!ec && g_connections.fetch_add(1) >= kMaxConnections) {
                            --g_connections;
                            socket.close(ec);
                          } else if (!ec) {
                            socket.set_option(tcp::no_delay(true), ec);
                            std::make_shared<Connection>(std::move(socket), tls, service)->run();
                          }
                          accept_next(acceptor, tls, service);
                        });
}

}  // namespace

// Returns at once. The loop keeps references, so all three arguments must outlive it.
void start_accepting(tcp::acceptor& acceptor, asio::ssl::context& tls, Service& service) {
  accept_next(acceptor, tls, service);
}

}  // namespace tvx::dev
