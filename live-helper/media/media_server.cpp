#include "live-helper/media/media_server.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <deque>
#include <fstream>
#include <list>
#include <utility>

#include "net/http_client.h"
#include "live-helper/base/origin_checks.h"
#include "live-helper/media/media_checks.h"
#include "live-helper/media/random_hex.h"

namespace tvx::live::media {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr size_t kFileChunk = 64 * 1024;
constexpr size_t kMaxConnections = 64;
constexpr size_t kProxyChunk = 256 * 1024;  // the most one read of the fetch hands over
constexpr auto kReadTimeout = std::chrono::seconds(15);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr int kMaxRedirects = 5;

// The socket's send timeout as an option asio can set: a proxied sound writes with blocking
// sends that give up now and then to look at the server stopping and at the write deadline.
struct SendTimeout {
#ifdef _WIN32
  DWORD value = 1000;  // Winsock takes milliseconds
#else
  timeval value{1, 0};
#endif
  template <typename P> int level(const P&) const { return SOL_SOCKET; }
  template <typename P> int name(const P&) const { return SO_SNDTIMEO; }
  template <typename P> const void* data(const P&) const { return &value; }
  template <typename P> size_t size(const P&) const { return sizeof value; }
};

http::response<http::empty_body> base_response(http::status status, const std::string& content_type,
                                               const std::string& origin) {
  http::response<http::empty_body> res{status, 11};
  res.set(http::field::server, "tvx-live");
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(false);
  if (!origin.empty()) {
    // The pages read the sound's bytes (waveform), so their own origins may.
    res.set(http::field::access_control_allow_origin, origin);
    res.set(http::field::access_control_expose_headers, "Content-Length, Content-Range, Accept-Ranges");
    res.set(http::field::vary, "Origin");
  }
  return res;
}
}  // namespace

class MediaSession;

struct MediaServer::Shared {
  asio::io_context& io;
  std::filesystem::path sounds_root;
  MediaSettings settings;
  HttpClient& http;
  std::string secret = random_hex(16);
  std::list<std::shared_ptr<MediaSession>> sessions;
  asio::thread_pool streams;
  size_t active_streams = 0;  // loop thread only
  std::atomic<bool> stopped{false};

  Shared(asio::io_context& i, std::filesystem::path root, MediaSettings s, HttpClient& h)
      : io(i), sounds_root(std::move(root)), settings(std::move(s)), http(h),
        streams(std::max<size_t>(1, settings.max_proxy_streams)) {}
};

// A proxied sound, on a stream thread from its request to its end. The thread that fetches the
// sound also writes it to the page, so the body is neither handed between threads nor copied
// again on its way through. Every redirect is checked like the first address.
class ProxyJob {
 public:
  ProxyJob(tcp::socket socket, std::string origin, std::shared_ptr<MediaServer::Shared> shared)
      : socket_(std::move(socket)), origin_(std::move(origin)), shared_(std::move(shared)) {
    beast::error_code ec;
    socket_.native_non_blocking(false, ec);
    socket_.set_option(SendTimeout{}, ec);
  }

  void run(std::string url) {
    fetch(std::move(url));
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    asio::post(shared_->io, [shared = shared_] { --shared->active_streams; });
  }

 private:
  void fetch(std::string url) {
    const auto& s = shared_->settings;
    bool begun = false, sniffed = false, need_sniff = false;
    std::string refusal;
    http::status refusal_status = http::status::bad_gateway;
    for (int hop = 0;; ++hop) {
      HttpRequest req;
      req.url = url;
      req.follow_redirects = false;
      req.max_body = s.max_proxy_bytes;
      req.total_timeout = std::chrono::minutes(5);
      req.stall_timeout = kReadTimeout;  // a silent host frees the stream thread
      req.on_progress = [&](uint64_t, std::optional<uint64_t>) { return !shared_->stopped; };
      req.receive_buffer = kProxyChunk;
      req.headers.emplace_back("User-Agent", s.user_agent);
      req.on_response = [&](long, std::optional<uint64_t> length, std::string_view ct) {
        if (length && *length > s.max_proxy_bytes) {
          refusal_status = http::status::payload_too_large;
          refusal = "the sound is too large";
          return false;
        }
        const std::string type(ct.substr(0, ct.find(';')));
        if (!audio_content_type(type)) {
          if (type != "application/octet-stream" && type != "binary/octet-stream" && !type.empty()) {
            refusal_status = http::status::unsupported_media_type;
            refusal = "not audio: " + type;
            return false;
          }
          need_sniff = true;
        }
        begun = true;
        auto res = base_response(http::status::ok, type.empty() ? "application/octet-stream" : type, origin_);
        if (length) res.content_length(*length);
        return send_head(res);
      };
      req.body_sink = [&](std::string_view chunk) {
        if (need_sniff && !sniffed) {
          sniffed = true;
          if (!sniff_audio(chunk)) return false;  // the connection ends without a body
        }
        return send_all(chunk);
      };
      HttpResult r = shared_->http.send(req);
      if (r.ok() && r.status >= 300 && r.status < 400 && !r.location.empty() && !begun) {
        std::string next = resolve_location(url, r.location);
        if (hop + 1 >= kMaxRedirects) {
          refusal = "too many redirects";
        } else if (auto why = proxy_refusal(next, s.proxy_hosts)) {
          refusal_status = http::status::forbidden;
          refusal = "redirect to " + *why;
        } else {
          url = next;
          continue;
        }
      } else if (begun) {
        return;  // ended, or cut off after the head went out: the page sees a short body and stops
      } else if (refusal.empty()) {
        if (r.error == HttpResult::Error::TooLarge) {
          refusal_status = http::status::payload_too_large;
          refusal = "the sound is too large";
        } else {
          refusal = r.ok() ? "the sound's host answered " + std::to_string(r.status) : "fetch failed: " + r.error_text;
        }
      }
      return refuse(refusal_status, refusal);
    }
  }

  void refuse(http::status status, const std::string& text) {
    auto res = base_response(status, "text/plain; charset=utf-8", origin_);
    res.content_length(text.size() + 1);
    if (send_head(res)) send_all(text + "\n");
  }

  bool send_head(http::response<http::empty_body>& res) {
    http::response_serializer<http::empty_body> sr(res);
    beast::error_code ec;
    http::write_header(socket_, sr, ec);  // a few hundred bytes: the socket's buffer takes them
    return !ec;
  }

  // False once the page went away, stopped reading for kWriteTimeout, or the server stops.
  bool send_all(std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
      if (shared_->stopped) return false;
      beast::error_code ec;
      size_t n = asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(n);
      if (!ec) continue;
      if (ec != asio::error::would_block && ec != asio::error::try_again) return false;
      auto now = std::chrono::steady_clock::now();
      if (n > 0) deadline = now + kWriteTimeout;
      else if (now >= deadline) return false;
    }
    return true;
  }

  tcp::socket socket_;
  std::string origin_;
  std::shared_ptr<MediaServer::Shared> shared_;
};

class MediaSession : public std::enable_shared_from_this<MediaSession> {
 public:
  MediaSession(tcp::socket socket, std::shared_ptr<MediaServer::Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  void start(std::list<std::shared_ptr<MediaSession>>::iterator self) {
    self_ = self;
    parser_.header_limit(8 * 1024);
    parser_.body_limit(0);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    if (!shared_->stopped) shared_->sessions.erase(self_);
  }

 private:
  void refuse(http::status status, std::string text) {
    if (closed_ || head_sent_) return close();
    auto res = base_response(status, "text/plain; charset=utf-8");
    res.content_length(text.size() + 1);
    queue_.push_back(text + "\n");
    finishing_ = true;
    send_head(std::move(res), [](MediaSession& s) { s.pump(); });
  }

  http::response<http::empty_body> base_response(http::status status, const std::string& content_type) {
    return media::base_response(status, content_type, origin_);
  }

  void on_request(beast::error_code ec) {
    if (ec) return close();
    const auto& req = parser_.get();
    if (auto it = req.find(http::field::origin); it != req.end() && origin_allowed(it->value()))
      origin_ = std::string(it->value());
    std::string_view target = req.target();
    auto q = target.find('?');
    std::string_view path = target.substr(0, q), query = q == std::string_view::npos ? "" : target.substr(q + 1);
    const std::string prefix = "/" + shared_->secret + "/";
    if (path.substr(0, prefix.size()) != prefix) return refuse(http::status::not_found, "not found");
    path.remove_prefix(prefix.size());
    if (req.method() == http::verb::options) return preflight();
    const bool head = req.method() == http::verb::head;
    if (req.method() != http::verb::get && !head) return refuse(http::status::method_not_allowed, "GET only");
    if (path == "media") {
      std::string range;
      if (auto it = req.find(http::field::range); it != req.end()) range = std::string(it->value());
      return serve_file(query, range, head);
    }
    if (path == "proxy" && !head) return start_proxy(query);
    refuse(http::status::not_found, "not found");
  }

  void preflight() {
    auto res = base_response(http::status::no_content, "text/plain");
    res.set(http::field::access_control_allow_methods, "GET, HEAD");
    res.set(http::field::access_control_allow_headers, "Range");
    res.content_length(0);
    finishing_ = true;
    send_head(std::move(res), [](MediaSession& s) { s.pump(); });
  }

  void serve_file(std::string_view query, const std::string& range_header, bool head) {
    auto p = query_value(query, "p");
    if (!p) return refuse(http::status::bad_request, "missing p");
    auto file = resolve_sound_file(shared_->sounds_root, *p);
    if (!file) return refuse(http::status::not_found, "no such sound");
    file_.open(*file, std::ios::binary);
    std::error_code fec;
    const uint64_t size = std::filesystem::file_size(*file, fec);
    if (!file_ || fec) return refuse(http::status::not_found, "no such sound");
    ByteRange r{0, size ? size - 1 : 0};
    auto verdict = parse_range(range_header, size, &r);
    if (verdict == RangeVerdict::Unsatisfiable) {
      auto res = base_response(http::status::range_not_satisfiable, "text/plain");
      res.set(http::field::content_range, "bytes */" + std::to_string(size));
      res.content_length(0);
      finishing_ = true;
      return send_head(std::move(res), [](MediaSession& s) { s.pump(); });
    }
    const bool partial = verdict == RangeVerdict::Partial;
    auto res = base_response(partial ? http::status::partial_content : http::status::ok, content_type_for(*file));
    res.set(http::field::accept_ranges, "bytes");
    if (partial)
      res.set(http::field::content_range,
              "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size));
    file_left_ = size == 0 ? 0 : r.last - r.first + 1;
    res.content_length(file_left_);
    if (head) file_left_ = 0;
    file_.seekg(static_cast<std::streamoff>(r.first));
    finishing_ = true;
    send_head(std::move(res), [](MediaSession& s) { s.pump(); });
  }

  template <typename Then>
  void send_head(http::response<http::empty_body> res, Then then) {
    head_sent_ = true;
    auto msg = std::make_shared<http::response<http::empty_body>>(std::move(res));
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*msg);
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    http::async_write_header(stream_, *sr, [self = shared_from_this(), msg, sr, then](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->close();
      then(*self);
      self->pump();
    });
  }

  // Writes what is queued (proxy chunks, a refusal text) or the next piece of the file; closes
  // once everything is out.
  void pump() {
    if (closed_ || writing_ || !head_sent_) return;
    if (queue_.empty() && file_left_ > 0) {
      std::string chunk(static_cast<size_t>(std::min<uint64_t>(kFileChunk, file_left_)), '\0');
      file_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (file_.gcount() != static_cast<std::streamsize>(chunk.size())) return close();  // the file shrank
      file_left_ -= chunk.size();
      queue_.push_back(std::move(chunk));
    }
    if (queue_.empty()) {
      if (finishing_) close();
      return;
    }
    writing_ = true;
    stream_.expires_after(kWriteTimeout);
    asio::async_write(stream_, asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->close();
      self->queue_.pop_front();
      self->pump();
    });
  }

  // From here the proxied sound belongs to a stream thread: the session gives its socket away
  // and leaves the loop.
  void start_proxy(std::string_view query) {
    auto u = query_value(query, "u");
    if (!u) return refuse(http::status::bad_request, "missing u");
    if (auto why = proxy_refusal(*u, shared_->settings.proxy_hosts)) return refuse(http::status::forbidden, *why);
    if (shared_->active_streams >= shared_->settings.max_proxy_streams)
      return refuse(http::status::service_unavailable, "too many sounds at once");
    ++shared_->active_streams;
    auto job = std::make_shared<ProxyJob>(stream_.release_socket(), origin_, shared_);
    closed_ = true;
    shared_->sessions.erase(self_);
    asio::post(shared_->streams, [job, url = std::string(*u)] { job->run(url); });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<MediaServer::Shared> shared_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  std::list<std::shared_ptr<MediaSession>>::iterator self_;
  std::string origin_;
  std::ifstream file_;
  uint64_t file_left_ = 0;
  std::deque<std::string> queue_;
  bool head_sent_ = false, writing_ = false, finishing_ = false, closed_ = false;
};

MediaServer::MediaServer(asio::io_context& io, std::filesystem::path sounds_root, MediaSettings settings, HttpClient& http)
    : shared_(std::make_shared<Shared>(io, std::move(sounds_root), std::move(settings), http)), acceptor_(io) {}

MediaServer::~MediaServer() {
  stop();
  shared_->streams.join();
}

uint16_t MediaServer::listen(uint16_t port) {
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
  accept();
  return port_;
}

void MediaServer::accept() {
  acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    if (shared->stopped) return;
    if (!ec) {
      if (shared->sessions.size() >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto s = std::make_shared<MediaSession>(std::move(socket), shared);
        shared->sessions.push_back(s);
        s->start(std::prev(shared->sessions.end()));
      }
    }
    accept();
  });
}

void MediaServer::stop() {
  if (shared_->stopped) return;
  beast::error_code ec;
  acceptor_.close(ec);
  shared_->stopped = true;
  auto sessions = std::move(shared_->sessions);
  shared_->sessions.clear();
  for (auto& s : sessions) s->close();
  port_ = 0;
}

std::string MediaServer::media_base() const {
  return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" + shared_->secret + "/media" : std::string();
}
std::string MediaServer::proxy_base() const {
  return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" + shared_->secret + "/proxy" : std::string();
}

}  // namespace tvx::live::media
