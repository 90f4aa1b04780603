#include "live-helper/media/media_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <cctype>
#include <deque>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <utility>

#include "net/http_client.h"
#include "live-helper/base/origin_checks.h"
#include "live-helper/media/media_checks.h"
#include "live-helper/media/random_hex.h"
#include "net/loopback/places.h"

namespace tvx::live::media {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr size_t kFileChunk = 64 * 1024;
constexpr size_t kMaxHeaderBytes = 8 * 1024;
constexpr size_t kProxyChunk = 256 * 1024;  // the most one read of the fetch hands over
constexpr auto kHostStallTimeout = std::chrono::seconds(15);  // a sound's host sending nothing
constexpr auto kStopCheck = std::chrono::milliseconds(250);  // how often a waiting write looks at stop()
// Bounds the fetches for one sound, the first address included: the fifth answer is refused if it
// is still a redirect.
constexpr int kMaxRedirects = 5;

// Sets the headers shared by the answers of sessions and proxy jobs; the callers add the length.
// Keep-alive is off, so a connection carries one answer, and its closing can mark the end of a
// body whose length is unknown. An empty origin leaves out the cross-origin headers.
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
    // Scripts of another origin can't read these headers unless they are listed here.
    res.set(http::field::access_control_expose_headers, "Content-Length, Content-Range, Accept-Ranges");
    res.set(http::field::vary, "Origin");
  }
  return res;
}

loopback::Limits place_limits(const MediaServerLimits& l, const MediaSettings& settings) {
  loopback::Limits p;
  p.max_sockets = l.max_connections;
  p.max_pending = l.max_pending;
  p.request_timeout = l.request_timeout;
  p.write_timeout = std::chrono::milliseconds(settings.write_timeout_ms);
  p.max_header_bytes = kMaxHeaderBytes;
  // Requests carry no body here, so a request that announces one fails while it is being read.
  p.max_body_bytes = 0;
  return loopback::normalised(p);
}
}  // namespace

class MediaSession;

// Held by shared_ptr from the server, its sessions, jobs and pending handlers, so it can outlive
// the MediaServer object. `io` and `http` are plain references and must live longer than their
// users.
struct MediaServer::Shared {
  asio::io_context& io;
  std::filesystem::path sounds_root;
  MediaSettings settings;
  HttpClient& http;
  // Made once per server and placed first in every served path; on_request answers 404 to paths
  // without it.
  std::string secret = random_hex(16);
  loopback::Limits limits;
  std::list<std::shared_ptr<MediaSession>> sessions;
  // Raw pointers into `sessions`, so an entry has to leave this list no later than its session is
  // dropped; close() and stop() see to that.
  std::list<MediaSession*> pending;  // no whole request yet, oldest first
  asio::thread_pool streams;
  // Raised in start_proxy and lowered by a handler that the finished job posts back to the loop,
  // so it needs no lock.
  size_t active_streams = 0;  // loop thread only
  std::atomic<bool> stopped{false};

  // `limits` and `streams` read the member `settings`, which works because it is declared, and so
  // initialised, before them. The pool gets at least one thread even if no streams are allowed.
  Shared(asio::io_context& i, std::filesystem::path root, MediaSettings s, HttpClient& h, const MediaServerLimits& l)
      : io(i), sounds_root(std::move(root)), settings(std::move(s)), http(h), limits(place_limits(l, settings)),
        streams(std::max<size_t>(1, settings.max_proxy_streams)) {}
};

// Header names compare without regard to case.
bool same_name(std::string_view a, std::string_view lower) {
  // Only `a` is folded, so the second name must be passed in lower case.
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  return true;
}

// A proxied sound, on a stream thread from its request to its end. The thread that fetches the
// sound also writes it to the page, so the body is neither handed between threads nor copied
// again on its way through. Every redirect is checked like the first address.
//
// Its writes wait on the job's own io_context with a deadline: a page that takes no byte for
// the write timeout ends the stream and frees its slot (a blocking write would wait in the
// kernel without a bound, and the fetch's own timeouts never fire inside the write).
//
// A page's Range (one range) goes on to the sound's host; a host that answers the whole sound
// instead is cut to the range here, so the page can always seek.
class ProxyJob {
 public:
  // The accepted socket is tied to the loop's io_context, so its descriptor is released and
  // assigned to a socket on this job's own one. If that fails, socket_ stays closed and the first
  // write reports the error.
  ProxyJob(tcp::socket socket, std::string origin, std::string range, std::shared_ptr<MediaServer::Shared> shared)
      : socket_(io_), origin_(std::move(origin)), range_(std::move(range)), shared_(std::move(shared)) {
    beast::error_code ec;
    auto endpoint = socket.local_endpoint(ec);
    const auto protocol = ec ? tcp::v4() : endpoint.protocol();
    const auto fd = socket.release(ec);
    if (!ec) socket_.assign(protocol, fd, ec);
    if (!single_range_header(range_)) range_.clear();  // several ranges or none: the whole sound
  }

  void run(std::string url) {
    fetch(std::move(url));
    beast::error_code ec;
    // Only a stream that was cut off discards its unsent bytes. After a normal end the system may
    // still deliver the tail it has already accepted.
    if (cut_) socket_.set_option(asio::socket_base::linger(true, 0), ec);  // drop what the page never took
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    // The count belongs to the loop thread, so it is lowered there. The handler holds `shared`,
    // not the job, which may be gone by then.
    asio::post(shared_->io, [shared = shared_] { --shared->active_streams; });
  }

 private:
  // Makes one request per hop until an answer is passed on or refused. The callbacks choose the
  // head and write the body while the request runs; what follows send() handles the cases in which
  // no head went out. `begun` separates the two: after it is set, no refusal may be written, as it
  // would land inside the sound.
  void fetch(std::string url) {
    const auto& s = shared_->settings;
    bool begun = false, sniffed = false, need_sniff = false;
    std::string refusal;
    http::status refusal_status = http::status::bad_gateway;
    for (int hop = 0;; ++hop) {
      std::string upstream_range;  // the answer's Content-Range
      std::optional<uint64_t> unsatisfiable;  // the size, when the page's range lies beyond it
      HttpRequest req;
      req.url = url;
      // Redirects are followed by this loop instead, so that each new address meets proxy_refusal
      // before it is fetched.
      req.follow_redirects = false;
      req.max_body = s.max_proxy_bytes;
      req.total_timeout = std::chrono::minutes(5);
      req.stall_timeout = kHostStallTimeout;  // a silent host frees the stream thread
      // Turns false after stop(), which is how a running fetch learns that the server is ending.
      req.on_progress = [&](uint64_t, std::optional<uint64_t>) { return !shared_->stopped; };
      req.receive_buffer = kProxyChunk;
      req.headers.emplace_back("User-Agent", s.user_agent);
      if (!range_.empty()) req.headers.emplace_back("Range", range_);
      // Kept because on_response needs it to place a 206 answer, and refuse_range to pass on the
      // size from a 416.
      req.on_header = [&](std::string_view name, std::string_view value) {
        if (same_name(name, "content-range")) upstream_range = std::string(value);
      };
      // Chooses the status and headers for the page from the host's answer. Returning false before
      // `begun` is set leaves the answer to the code after send(), which uses `refusal` or
      // `unsatisfiable`.
      req.on_response = [&](long status, std::optional<uint64_t> length, std::string_view ct) {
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
          // A generic or absent type says nothing about the content, so the decision is left to
          // the first bytes in body_sink.
          need_sniff = true;
        }
        auto res = base_response(http::status::ok, type.empty() ? "application/octet-stream" : type, origin_);
        if (status == 206) {
          auto part = parse_content_range(upstream_range);
          if (!part) {
            refusal = "the sound's host answered a range without its place";
            return false;
          }
          res.result(http::status::partial_content);
          res.set(http::field::content_range, content_range(part->range, part->size));
          res.set(http::field::accept_ranges, "bytes");
          // Both ends are inclusive: 100-199 is 100 bytes.
          res.content_length(part->range.last - part->range.first + 1);
          need_sniff = need_sniff && part->range.first == 0;  // a later piece has no magic bytes
        } else if (length) {
          res.set(http::field::accept_ranges, "bytes");
          ByteRange r;
          const auto verdict = range_.empty() ? RangeVerdict::Whole : parse_range(range_, *length, &r);
          if (verdict == RangeVerdict::Unsatisfiable) {
            unsatisfiable = *length;
            return false;
          }
          if (verdict == RangeVerdict::Partial) {  // the host ignored the range: cut it here
            res.result(http::status::partial_content);
            res.set(http::field::content_range, content_range(r, *length));
            // For 100-199 of 1000 bytes, skip_ and left_ are both 100. A first chunk of 150 loses
            // 100 bytes and sends 50; of the next 150, 50 are sent, left_ reaches 0 and the fetch
            // stops.
            skip_ = r.first;
            left_ = r.last - r.first + 1;
            need_sniff = need_sniff && r.first == 0;
          }
          // An answer that is neither a 206 nor of known length gets no Content-Length; its end is
          // shown by the connection closing.
          res.content_length(left_ ? *left_ : *length);
        }
        // Set before the write, so a head that fails halfway is not followed by a refusal.
        begun = true;
        return send_head(res);
      };
      req.body_sink = [&](std::string_view chunk) {
        if (need_sniff && !sniffed) {
          sniffed = true;
          if (!sniff_audio(chunk)) return false;  // the connection ends without a body
        }
        // The minimum is taken in 64 bits before the cast, so a large skip isn't truncated where
        // size_t is narrower.
        const size_t skipped = static_cast<size_t>(std::min<uint64_t>(skip_, chunk.size()));
        chunk.remove_prefix(skipped);
        skip_ -= skipped;
        if (!left_) return send_all(chunk);
        chunk = chunk.substr(0, static_cast<size_t>(std::min<uint64_t>(*left_, chunk.size())));
        *left_ -= chunk.size();
        return send_all(chunk) && *left_ > 0;  // the range is out: stop fetching the rest
      };
      HttpResult r = shared_->http.send(req);
      // Tested first: on_response broke off the fetch on purpose, so `r` does not describe the
      // real reason.
      if (unsatisfiable) return refuse_range(*unsatisfiable);
      if (r.ok() && r.status == 416 && !begun) return refuse_range(unsatisfied_size(upstream_range));
      if (r.ok() && r.status >= 300 && r.status < 400 && !r.location.empty() && !begun) {
        // Resolved against the address of this hop, not the first one, since a relative Location
        // refers to the page that sent it.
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
        // Reached only when the callbacks gave no reason of their own, so their more exact text is
        // kept.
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
    // The extra byte is the newline that is added when the text is sent.
    res.content_length(text.size() + 1);
    if (send_head(res)) send_all(text + "\n");
  }

  void refuse_range(std::optional<uint64_t> size) {
    auto res = base_response(http::status::range_not_satisfiable, "text/plain", origin_);
    if (size) res.set(http::field::content_range, "bytes */" + std::to_string(*size));
    res.content_length(0);
    send_head(res);
  }

  bool send_head(http::response<http::empty_body>& res) {
    std::ostringstream head;
    head << res.base();
    return send_all(head.str());
  }

  // False once the page went away, took nothing for the write timeout, or the server stops.
  bool send_all(std::string_view bytes) {
    // Loops because async_write_some may take only part of the bytes. The deadline is set anew for
    // each write, so a slow page that keeps taking bytes is not cut off, whatever the whole
    // transfer lasts.
    const auto timeout = std::chrono::milliseconds(shared_->settings.write_timeout_ms);
    while (!bytes.empty()) {
      bool done = false;
      beast::error_code ec;
      size_t n = 0;
      socket_.async_write_some(asio::buffer(bytes.data(), bytes.size()), [&](beast::error_code e, size_t k) {
        ec = e;
        n = k;
        done = true;
      });
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      while (!done) {
        const auto now = std::chrono::steady_clock::now();
        if (shared_->stopped || now >= deadline) {
          cut_ = true;
          beast::error_code ignored;
          socket_.cancel(ignored);
          io_.restart();
          // Must run before returning: the handler writes to `ec`, `n` and `done`, which live in
          // this loop's frame.
          io_.run();  // the cancelled write's handler, which refers to this frame
          return false;
        }
        // Once an io_context has run out of work it counts as stopped, and further runs return at
        // once until it is restarted.
        io_.restart();
        // Waits in short steps so that stop() is noticed: with 600 ms left it wakes after 250, 500
        // and 600 ms.
        io_.run_for(std::min<std::chrono::steady_clock::duration>(kStopCheck, deadline - now));
      }
      if (ec) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

  // Declared before socket_, which is built on it and must be destroyed first.
  asio::io_context io_;  // this stream's writes, run by its own thread only
  tcp::socket socket_;
  std::string origin_;
  std::string range_;  // the page's Range header, when it asks for one range
  std::shared_ptr<MediaServer::Shared> shared_;
  uint64_t skip_ = 0;              // bytes of a whole answer before the page's range
  // Unset means that the body goes through uncut, which differs from 0, a range fully sent.
  std::optional<uint64_t> left_;   // bytes of the range still to send, when cutting one
  bool cut_ = false;               // ended by the deadline or the server stopping
};

// One connection and its single request, handled on the loop thread. The `sessions` list owns it,
// and each pending handler holds a further reference, so it survives being erased from the list
// during a callback. `writing_` allows one write at a time, and `finishing_` lets pump() close
// once nothing is left to send.
class MediaSession : public std::enable_shared_from_this<MediaSession> {
 public:
  MediaSession(tcp::socket socket, std::shared_ptr<MediaServer::Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  // The session must already be in `sessions`, as `self` is its own place there and close() erases
  // by it. It counts as pending until the whole request has been read.
  void start(std::list<std::shared_ptr<MediaSession>>::iterator self) {
    self_ = self;
    shared_->pending.push_back(this);
    pending_at_ = std::prev(shared_->pending.end());
    in_pending_ = true;
    const auto& lim = shared_->limits;
    parser_.header_limit(static_cast<std::uint32_t>(lim.max_header_bytes));
    parser_.body_limit(lim.max_body_bytes);
    stream_.expires_after(loopback::request_deadline(lim, false));
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  // May be called repeatedly and from any handler on the loop; the first call does the work.
  // Closing the socket also makes outstanding operations finish with an error, and their handlers
  // then return here harmlessly.
  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    if (shared_->stopped) return;  // stop() forgets every session itself
    // Erasing the list entry may drop the last reference, so this one keeps the object alive until
    // the method returns.
    auto keep = shared_from_this();
    leave_pending();
    shared_->sessions.erase(self_);
  }

 private:
  void leave_pending() {
    if (!in_pending_) return;
    in_pending_ = false;
    shared_->pending.erase(pending_at_);
  }

  void refuse(http::status status, std::string text) {
    // A second head can't follow one already sent, so the only way left to report a failure is to
    // close.
    if (closed_ || head_sent_) return close();
    auto res = base_response(status, "text/plain; charset=utf-8");
    res.content_length(text.size() + 1);
    // Queued before the head is written; pump() holds it back until the head is out.
    queue_.push_back(text + "\n");
    finishing_ = true;
    send_head(std::move(res), [](MediaSession& s) { s.pump(); });
  }

  http::response<http::empty_body> base_response(http::status status, const std::string& content_type) {
    return media::base_response(status, content_type, origin_);
  }

  // The origin is settled first, so that refusals carry the cross-origin headers too and an
  // allowed page can read them. The secret prefix is checked before the method, which makes every
  // request without it look like an unknown path.
  void on_request(beast::error_code ec) {
    if (ec || closed_) return close();
    leave_pending();  // a whole request: from here its answer's write deadline applies
    const auto& req = parser_.get();
    if (auto it = req.find(http::field::origin); it != req.end() && origin_allowed(it->value()))
      origin_ = std::string(it->value());
    // Path and query are views into the parser's request, which lives as long as the session.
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
    // A HEAD request for a proxied sound falls through to the 404 below.
    if (path == "proxy" && !head) {
      std::string range;
      if (auto it = req.find(http::field::range); it != req.end()) range = std::string(it->value());
      return start_proxy(query, std::move(range));
    }
    refuse(http::status::not_found, "not found");
  }

  // Answers the browser's question before a cross-origin request; naming Range here lets the
  // page's script send that header.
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
    // An empty file has no last byte, and size - 1 would wrap to a huge number, so `last` is 0 and
    // the length is set to 0 separately below.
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
    // For 200-299 of 1000 bytes this is 100, read from offset 200.
    file_left_ = size == 0 ? 0 : r.last - r.first + 1;
    res.content_length(file_left_);
    // HEAD announces the length a GET would get but sends no body; the length is already set in
    // the head, so clearing the count affects only pump().
    if (head) file_left_ = 0;
    file_.seekg(static_cast<std::streamoff>(r.first));
    finishing_ = true;
    send_head(std::move(res), [](MediaSession& s) { s.pump(); });
  }

  // Writes the head and then calls `then` on the loop. The handler holds both message and
  // serializer, because the serializer refers to the message and the write to the serializer until
  // it completes.
  template <typename Then>
  void send_head(http::response<http::empty_body> res, Then then) {
    head_sent_ = true;
    auto msg = std::make_shared<http::response<http::empty_body>>(std::move(res));
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*msg);
    writing_ = true;
    stream_.expires_after(shared_->limits.write_timeout);
    http::async_write_header(stream_, *sr, [self = shared_from_this(), msg, sr, then](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->close();
      then(*self);
      // Harmless when `then` has already pumped: by now either a write is under way or the session
      // is closed, and pump() returns at once.
      self->pump();
    });
  }

  // Writes what is queued (proxy chunks, a refusal text) or the next piece of the file; closes
  // once everything is out.
  void pump() {
    // Makes pump() callable at any time: it never starts a second write or puts body bytes before
    // the head.
    if (closed_ || writing_ || !head_sent_) return;
    if (queue_.empty() && file_left_ > 0) {
      // Reads one piece at a time to keep memory bounded: 150000 bytes go out as 65536, 65536 and
      // 18928.
      std::string chunk(static_cast<size_t>(std::min<uint64_t>(kFileChunk, file_left_)), '\0');
      file_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // The promised length can no longer be met, so closing early is what shows the page that the
      // sound is incomplete.
      if (file_.gcount() != static_cast<std::streamsize>(chunk.size())) return close();  // the file shrank
      file_left_ -= chunk.size();
      queue_.push_back(std::move(chunk));
    }
    if (queue_.empty()) {
      if (finishing_) close();
      return;
    }
    writing_ = true;
    stream_.expires_after(shared_->limits.write_timeout);
    // The write only refers to the front string, so it stays queued until the handler pops it.
    asio::async_write(stream_, asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->close();
      self->queue_.pop_front();
      self->pump();
    });
  }

  // From here the proxied sound belongs to a stream thread: the session gives its socket away
  // and leaves the loop.
  void start_proxy(std::string_view query, std::string range) {
    auto u = query_value(query, "u");
    if (!u) return refuse(http::status::bad_request, "missing u");
    // Checked while the session still owns the socket, so the refusal can go out the ordinary way.
    // Later addresses are checked in ProxyJob::fetch.
    if (auto why = proxy_refusal(*u, shared_->settings.proxy_hosts)) return refuse(http::status::forbidden, *why);
    // Test and increment both run on the loop thread, so two requests can't take the same last
    // slot.
    if (shared_->active_streams >= shared_->settings.max_proxy_streams)
      return refuse(http::status::service_unavailable, "too many sounds at once");
    ++shared_->active_streams;
    auto job = std::make_shared<ProxyJob>(stream_.release_socket(), origin_, std::move(range), shared_);
    // Set by hand instead of calling close(), since the socket now belongs to the job and must
    // stay open. The handler that led here still holds a reference, so erasing the entry does not
    // destroy the session yet.
    closed_ = true;
    shared_->sessions.erase(self_);
    asio::post(shared_->streams, [job, url = std::string(*u)] { job->run(url); });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<MediaServer::Shared> shared_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  std::list<std::shared_ptr<MediaSession>>::iterator self_;
  std::list<MediaSession*>::iterator pending_at_;
  std::string origin_;
  std::ifstream file_;
  uint64_t file_left_ = 0;
  std::deque<std::string> queue_;
  bool in_pending_ = false, head_sent_ = false, writing_ = false, finishing_ = false, closed_ = false;
};

MediaServer::MediaServer(asio::io_context& io, std::filesystem::path sounds_root, MediaSettings settings, HttpClient& http,
                         MediaServerLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(sounds_root), std::move(settings), http, limits)), acceptor_(io) {}

// Sets the stop flag before joining, as the jobs watch it to end early. The join blocks until the
// last stream thread has finished.
MediaServer::~MediaServer() {
  stop();
  shared_->streams.join();
}

// Port 0 lets the system choose, so the real port is read back from the acceptor. These calls
// throw on failure, for example when the port is taken.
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

namespace {
void admit(const std::shared_ptr<MediaServer::Shared>& shared, tcp::socket socket) {
  switch (loopback::arrival(shared->limits, shared->sessions.size(), shared->pending.size())) {
    // Closing takes the session out of both lists at once, which makes room for the new one before
    // it is added.
    case loopback::Arrival::TakeOldestPendingPlace: shared->pending.front()->close(); break;
    case loopback::Arrival::Refuse: {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    case loopback::Arrival::Take: break;
  }
  auto s = std::make_shared<MediaSession>(std::move(socket), shared);
  // Added before start(), which needs the session's place in the list.
  shared->sessions.push_back(s);
  s->start(std::prev(shared->sessions.end()));
}
}  // namespace

void MediaServer::accept() {
  acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
    // Tested through the captured `shared` before anything touches `this`: the handler cancelled
    // by stop() may run after the server object is gone.
    if (shared->stopped) return;
    if (!ec) admit(shared, std::move(socket));
    // Accepts again after an error too, so one failed connection does not end the listening.
    accept();
  });
}

// The flag is raised before the sessions are closed, so close() leaves the lists alone; otherwise
// it would erase from the list being walked here. Proxied streams are not in that list and end
// when they see the flag.
void MediaServer::stop() {
  if (shared_->stopped) return;
  beast::error_code ec;
  acceptor_.close(ec);
  shared_->stopped = true;
  auto sessions = std::move(shared_->sessions);
  shared_->sessions.clear();
  shared_->pending.clear();
  for (auto& s : sessions) s->close();
  port_ = 0;
}

// Empty before listen() and after stop(). The caller adds the query, with the file's path as the
// percent-encoded value of "p".
std::string MediaServer::media_base() const {
  return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" + shared_->secret + "/media" : std::string();
}
// Proxied sounds are not counted, as their sessions leave the list when the job takes the socket.
std::size_t MediaServer::connections() const { return shared_->sessions.size(); }
std::size_t MediaServer::pending() const { return shared_->pending.size(); }

// Works like media_base(), with the sound's address in "u".
std::string MediaServer::proxy_base() const {
  return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" + shared_->secret + "/proxy" : std::string();
}

}  // namespace tvx::live::media
