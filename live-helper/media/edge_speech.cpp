#include "live-helper/media/edge_speech.h"

#include <openssl/err.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <ctime>

#include "live-helper/media/media_checks.h"
#include "live-helper/media/random_hex.h"
#include "net/system_trust.h"

namespace tvx::live::media {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::shared_ptr<asio::ssl::context> make_media_tls(const std::string& extra_ca_file) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  trust_system_authorities(tls->native_handle());
  boost::system::error_code ignored;
  if (!extra_ca_file.empty()) tls->load_verify_file(extra_ca_file, ignored);
  tls->set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

namespace {

// The JavaScript Date string the service expects in X-Timestamp.
std::string timestamp_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[80];
  std::strftime(buf, sizeof buf, "%a %b %d %Y %H:%M:%S GMT+0000 (Coordinated Universal Time)", &tm);
  return buf;
}

struct EdgeCall : std::enable_shared_from_this<EdgeCall> {
  EdgeCall(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls_ctx, SpeechDone d)
      : tls(std::move(tls_ctx)), resolver(io), ws(io, *tls), timer(io), done(std::move(d)) {}

  std::shared_ptr<asio::ssl::context> tls;
  tcp::resolver resolver;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  asio::steady_timer timer;
  SpeechDone done;
  beast::flat_buffer in;
  std::string host, port, target, origin, user_agent, config_frame, ssml_frame, request_id;
  std::string audio;
  uint64_t max_bytes = 0;
  bool finished = false;

  // Cancelling the timer and resolver and closing the socket makes outstanding operations complete
  // with an error. Their handlers then see finished and return, which is why each of them tests it
  // first.
  void finish(std::string error) {
    if (finished) return;
    finished = true;
    timer.cancel();
    resolver.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    // Moved out so that whatever the callback captured is released when this function returns, not
    // when the last handler lets go of the call.
    auto cb = std::move(done);
    if (error.empty() && audio.empty()) error = "the voice service sent no audio";
    if (error.empty() && !sniff_audio(audio)) error = "the voice service sent something that is not MP3";
    cb(error.empty() ? std::move(audio) : std::string(), std::move(error));
  }

  void start(int64_t timeout_ms) {
    // Set once and never extended, so the limit counts from name lookup to the last audio frame.
    timer.expires_after(std::chrono::milliseconds(timeout_ms));
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->finish("the voice service did not answer in time");
    });
    resolver.async_resolve(host, port, [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
      if (self->finished) return;
      if (ec) return self->finish("cannot find the voice service: " + ec.message());
      beast::get_lowest_layer(self->ws).async_connect(r, [self](beast::error_code ec2, tcp::endpoint) {
        if (self->finished) return;
        if (ec2) return self->finish("cannot reach the voice service: " + ec2.message());
        self->tls_handshake();
      });
    });
  }

  void tls_handshake() {
    auto& stream = ws.next_layer();
    // Sends the host name in the TLS handshake, so a server with several names can pick the
    // matching certificate.
    if (!SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(host.c_str())))
      return finish("tls setup failed");
    // verify_peer on the context checks the certificate chain; this callback adds the check that
    // the certificate was issued for this host.
    stream.set_verify_callback(asio::ssl::host_name_verification(host));
    stream.async_handshake(asio::ssl::stream_base::client, [self = shared_from_this()](beast::error_code ec) {
      if (self->finished) return;
      if (ec) return self->finish("secure connection to the voice service failed: " + ec.message());
      self->ws_handshake();
    });
  }

  void ws_handshake() {
    // A single message could carry all the audio allowed, so the limit leaves 4096 bytes on top
    // for the frame's own header.
    ws.read_message_max(max_bytes + 4096);
    ws.set_option(websocket::stream_base::decorator([o = origin, ua = user_agent](websocket::request_type& req) {
      req.set(beast::http::field::origin, o);
      req.set(beast::http::field::user_agent, ua);
      req.set(beast::http::field::pragma, "no-cache");
      req.set(beast::http::field::cache_control, "no-cache");
    }));
    ws.async_handshake(host, target, [self = shared_from_this()](beast::error_code ec) {
      if (self->finished) return;
      if (ec) return self->finish("the voice service refused the connection: " + ec.message());
      self->ws.text(true);
      // The buffers point into the call's own strings, which have to stay unchanged until the
      // write is done. The second write waits for the first because a Beast stream allows only one
      // write at a time.
      self->ws.async_write(asio::buffer(self->config_frame), [self](beast::error_code e1, size_t) {
        if (self->finished) return;
        if (e1) return self->finish("write: " + e1.message());
        self->ws.async_write(asio::buffer(self->ssml_frame), [self](beast::error_code e2, size_t) {
          if (self->finished) return;
          if (e2) return self->finish("write: " + e2.message());
          self->read();
        });
      });
    });
  }

  void read() {
    ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (self->finished) return;
      if (ec) return self->finish("the voice service ended the answer early (" + ec.message() + ")");
      std::string frame = beast::buffers_to_string(self->in.data());
      self->in.consume(self->in.size());
      // Frames of another request (the service tags each with the id it answers) are not ours.
      if (self->ws.got_text()) {
        if (edge_text_request_id(frame) != self->request_id) return self->read();
        if (edge_text_path(frame) == "turn.end") return self->finish({});
      } else {
        if (edge_audio_request_id(frame) != self->request_id) return self->read();
        auto payload = edge_audio_payload(frame);
        if (!payload) return self->finish("the voice service sent a malformed audio frame");
        if (self->audio.size() + payload->size() > self->max_bytes) return self->finish("the spoken audio is too large");
        self->audio.append(*payload);
      }
      self->read();
    });
  }
};

}  // namespace

void edge_speak(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls, const MediaSettings& settings,
                const std::string& voice, const Prosody& prosody, const std::string& text, SpeechDone done) {
  auto call = std::make_shared<EdgeCall>(io, std::move(tls), std::move(done));
  const std::string& url = settings.edge_url;
  if (url.rfind("wss://", 0) != 0) return call->finish("the voice service address is not wss://");
  auto parts = parse_http_url("https://" + url.substr(6));
  if (!parts) return call->finish("the voice service address is not valid");
  call->host = parts->host;
  call->port = parts->port.empty() ? "443" : parts->port;
  std::string rest = url.substr(6);
  auto slash = rest.find('/');
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::string connection = random_hex(16);
  call->target = path + (path.find('?') == std::string::npos ? "?" : "&") +
                 "TrustedClientToken=" + url_encode(settings.edge_client_token) +
                 "&Sec-MS-GEC=" + edge_gec_token(std::time(nullptr), settings.edge_client_token) +
                 "&Sec-MS-GEC-Version=" + url_encode(settings.edge_gec_version) + "&ConnectionId=" + connection;
  call->origin = settings.edge_origin;
  call->user_agent = settings.user_agent;
  call->max_bytes = settings.max_speech_bytes;
  const std::string stamp = timestamp_now();
  call->config_frame = edge_config_frame(stamp);
  call->request_id = random_hex(16);
  call->ssml_frame = edge_ssml_frame(call->request_id, stamp, make_ssml(voice, prosody, text));
  call->start(settings.request_timeout_ms);
}

}  // namespace tvx::live::media
