#include "live-helper/tiktok/push_socket.h"

#include <openssl/err.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <fstream>
#include <sstream>

#include "net/system_trust.h"

namespace tvx::live::tiktok {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr size_t kMaxQueued = 64;  // outgoing frames (heartbeats, acks) waiting to be written
}

std::shared_ptr<asio::ssl::context> make_client_tls(const std::string& extra_ca_file) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  trust_system_authorities(tls->native_handle());
  if (!extra_ca_file.empty()) {
    std::ifstream in(extra_ca_file, std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    boost::system::error_code ec;
    if (!pem.str().empty()) tls->add_certificate_authority(asio::buffer(pem.str()), ec);
  }
  tls->set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

struct PushSocket::Impl : std::enable_shared_from_this<PushSocket::Impl> {
  Impl(asio::io_context& io, asio::ssl::context& tls, PushHandlers h, size_t max_frame)
      : resolver(io), ws(io, tls), handlers(std::move(h)) {
    // A larger incoming message makes the read fail, which ends the socket through fail().
    ws.read_message_max(max_frame);
  }

  tcp::resolver resolver;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  PushHandlers handlers;
  beast::flat_buffer in;
  std::deque<std::string> out;
  bool writing = false;
  bool open = false;
  bool done = false;  // closed by us or ended: no more handlers
  std::string host, port, target, user_agent, cookie;
  int64_t timeout_ms = 10000;

  // done is set before the handler runs, so on_closed is called at most once and may itself call
  // send() or close() without effect. Closing the socket aborts the other pending operations,
  // whose callbacks then see done and return.
  void fail(const std::string& what, const beast::error_code& ec) {
    if (done) return;
    done = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    if (handlers.on_closed) handlers.on_closed(what + ": " + ec.message());
  }

  void start(const std::string& url) {
    // wss://host[:port]/path?query
    std::string rest = url.substr(6);
    auto slash = rest.find_first_of("/?");
    std::string hostport = rest.substr(0, slash);
    target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (target[0] == '?') target = "/" + target;
    auto colon = hostport.rfind(':');
    host = colon == std::string::npos ? hostport : hostport.substr(0, colon);
    port = colon == std::string::npos ? "443" : hostport.substr(colon + 1);
    // One deadline, counted from here, covers the TCP connect and the TLS handshake together. If
    // resolving takes 3000 of 10000 ms, 7000 remain for those two.
    beast::get_lowest_layer(ws).expires_after(std::chrono::milliseconds(timeout_ms));
    // shared_from_this needs Impl to be owned by a shared_ptr already, which the PushSocket
    // constructor arranges.
    resolver.async_resolve(host, port, [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
      if (self->done) return;
      if (ec) return self->fail("resolve", ec);
      beast::get_lowest_layer(self->ws).async_connect(r, [self](beast::error_code ec2, tcp::endpoint) {
        if (self->done) return;
        if (ec2) return self->fail("connect", ec2);
        self->handshake();
      });
    });
  }

  void handshake() {
    auto& tls = ws.next_layer();
    // SNI (the SSL_set_tlsext_host_name macro, without its C cast).
    if (!SSL_ctrl(tls.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(host.c_str()))) {
      return fail("tls", beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
    }
    // Trusting the chain is not enough, since a valid certificate may belong to another name; this
    // also requires it to match host. It must be set before the handshake starts.
    tls.set_verify_callback(asio::ssl::host_name_verification(host));
    tls.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](beast::error_code ec) {
      if (self->done) return;
      if (ec) return self->fail("tls", ec);
      // The WebSocket layer brings its own timeouts, so the TCP stream's deadline is turned off
      // first; left on, it would cut the connection after opening.
      beast::get_lowest_layer(self->ws).expires_never();
      // The suggested client settings have no idle timeout, so a quiet connection is not ended at
      // this level. Only the handshake limit is changed.
      websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
      t.handshake_timeout = std::chrono::milliseconds(self->timeout_ms);
      self->ws.set_option(t);
      // Must be installed before async_handshake, which calls it while building the upgrade
      // request. The lambda owns copies of both strings.
      self->ws.set_option(websocket::stream_base::decorator(
          [ua = self->user_agent, cookie = self->cookie](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, ua);
            if (!cookie.empty()) req.set(beast::http::field::cookie, cookie);
          }));
      // Outgoing messages are marked as binary instead of text.
      self->ws.binary(true);
      self->ws.async_handshake(self->host, self->target, [self](beast::error_code ec2) {
        if (self->done) return;
        if (ec2) return self->fail("websocket", ec2);
        // Set before on_open runs, so a frame sent from that handler can be written at once. The
        // write_next() below starts on frames queued while the socket was still connecting.
        self->open = true;
        if (self->handlers.on_open) self->handlers.on_open();
        self->read();
        self->write_next();
      });
    });
  }

  void read() {
    ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (self->done) return;
      if (ec) return self->fail("read", ec);
      // The message is copied out and the buffer emptied before the handler runs, so the next read
      // does not append to old bytes.
      std::string frame = beast::buffers_to_string(self->in.data());
      self->in.consume(self->in.size());
      if (self->handlers.on_frame) self->handlers.on_frame(std::move(frame));
      // The handler may have called close(), in which case no further read is started.
      if (!self->done) self->read();
    });
  }

  void send(std::string frame) {
    if (done) return;
    if (out.size() >= kMaxQueued) return;  // a stuck socket: heartbeats are dropped, the silence timer ends it
    out.push_back(std::move(frame));
    write_next();
  }

  void write_next() {
    // The stream allows one write at a time, so writing guards it and each completion starts the
    // next frame.
    if (!open || writing || out.empty() || done) return;
    writing = true;
    // asio::buffer only refers to the string's bytes, so the frame stays at the front of the queue
    // until its write has ended. Adding frames at the back of a deque does not move it.
    ws.async_write(asio::buffer(out.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing = false;
      if (self->done) return;
      if (ec) return self->fail("write", ec);
      self->out.pop_front();
      self->write_next();
    });
  }

  // Unlike fail(), this never calls on_closed. Before the socket is open there is no WebSocket
  // session to end, so the TCP socket is closed directly, which aborts a pending connect or
  // handshake.
  void close() {
    if (done) return;
    done = true;
    resolver.cancel();
    if (open) {
      // A polite close with a short bound; the socket is dropped either way.
      beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
      ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws).socket().close(ignored);
      });
    } else {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    }
  }
};

PushSocket::PushSocket(asio::io_context& io, asio::ssl::context& tls, PushHandlers handlers, size_t max_frame)
    : impl_(std::make_shared<Impl>(io, tls, std::move(handlers), max_frame)) {}

// Callbacks still pending keep Impl alive after this, but done stops them from calling handlers.
// After an earlier close() it does nothing.
PushSocket::~PushSocket() { impl_->close(); }

void PushSocket::open(const std::string& url, const std::string& user_agent, int64_t timeout_ms,
                      const std::string& cookie) {
  // These fields must be set before start(), because later steps read them from Impl when their
  // callbacks run.
  impl_->user_agent = user_agent;
  impl_->cookie = cookie;
  // The limit is applied twice: once up to the end of the TLS handshake and again for the
  // WebSocket handshake. With 10000 ms, opening can therefore take about 20 seconds.
  impl_->timeout_ms = timeout_ms;
  impl_->start(url);
}

void PushSocket::send(std::string frame) { impl_->send(std::move(frame)); }

void PushSocket::close() { impl_->close(); }

}  // namespace tvx::live::tiktok
