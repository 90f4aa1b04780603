/*
 * Answers plain HTTP requests and TLS WebSocket sessions with locally made speech and sounds, and
 * lets admin calls change how each service behaves. HTTP requests enter through handle, which
 * routes by path; voice sockets enter through accept_voice, which checks the handshake and then
 * hands the stream to a VoiceSession. Both paths ask mode for the current behaviour, which also
 * counts the call, and ask audio for a file, which makes the whole set on first use. Modes,
 * counters and recorded texts are guarded by mu_, while making the audio has its own lock, so slow
 * tool runs don't hold up the rest.
 */
#include "devserver/speech/stand_in.h"

#include <openssl/crypto.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <cctype>
#include <deque>
#include <iostream>
#include <thread>

#include "core/byte_range.h"
#include "devserver/service_util.h"
#include "devserver/util.h"
#include "platform/run_tool.h"

namespace tvx::dev::speech {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
constexpr size_t kBigAudioBytes = 10u << 20;  // the proxy benchmark's file
constexpr auto kStall = std::chrono::seconds(20);
// These names become the keys of modes_, and the admin mode call accepts no others.
const char* const kServices[] = {"edge", "google", "search", "files"};
// "whole": the audio files answer every request whole, as hosts without range support do.
const char* const kModes[] = {"ok", "fail", "stall", "html", "truncated", "rate", "empty", "whole"};
// The service's public client token and the Origin of the Edge extension it serves.
constexpr const char* kTrustedClientToken = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";
constexpr const char* kEdgeOrigin = "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold";

// Sec-MS-GEC: SHA-256 (upper-case hex) of the Windows file time in 100 ns ticks, rounded down
// to 5 minutes, followed by the trusted client token.
std::string gec_token(int64_t unix_seconds) {
  // Shifts the Unix epoch to 1601. The seven zeros added below turn seconds into 100 ns ticks. For
  // unix_seconds 1000 the sum is 11644474600, rounded down to 11644474500, and the hashed text
  // starts with 116444745000000000.
  int64_t secs = unix_seconds + 11644473600;
  secs -= secs % 300;
  std::string out = sha256_hex(std::to_string(secs) + "0000000" + kTrustedClientToken);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True only for exit code 0; a run that ends without an exit code counts as failed.
bool run(const std::vector<std::string>& argv) {
  auto r = platform::run_tool_bounded(argv, std::chrono::seconds(60));
  return r.exit_code && *r.exit_code == 0;
}

// Takes the text from the first "Path:" to the end of its line, so "Path:ssml" followed by CRLF
// gives "ssml". Spaces are kept, a frame without the field gives an empty string, and a last line
// without CRLF is taken to its end.
std::string header_path(std::string_view frame) {
  auto p = frame.find("Path:");
  if (p == std::string_view::npos) return {};
  auto e = frame.find("\r\n", p);
  return std::string(frame.substr(p + 5, e == std::string_view::npos ? std::string_view::npos : e - p - 5));
}

// One neural-voice socket: answers each SSML request with the made speech in binary frames.
class VoiceSession : public std::enable_shared_from_this<VoiceSession> {
 public:
  // Takes over the stream but only refers to the StandIn, which must outlive every session. Create
  // it through make_shared, because start and the handlers call shared_from_this.
  VoiceSession(beast::ssl_stream<beast::tcp_stream> stream, StandIn& owner)
      : ws_(std::move(stream)), owner_(owner), timer_(ws_.get_executor()) {}

  // The HTTP request has already been read from the stream, so it is passed to the accept step
  // instead of being read again. Each pending handler holds a shared pointer, and the session is
  // freed once none is left.
  void start(beast::http::request<beast::http::string_body> req) {
    ws_.read_message_max(1 << 20);
    // Gives the socket its own handshake and idle timeouts, needed because accept_voice switches
    // off those of the TCP stream.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

 private:
  // Keeps one read pending at a time. Text frames whose path is "ssml" are answered and others are
  // ignored; a read error ends the loop.
  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      std::string frame = beast::buffers_to_string(self->in_.data());
      // The buffer appends, so without this the next message would arrive glued to the old one.
      self->in_.consume(self->in_.size());
      if (self->ws_.got_text() && header_path(frame) == "ssml") self->answer(frame);
      self->read();
    });
  }

  // Queues the complete answer at once and lets write send it piece by piece. The SSML is recorded
  // before the mode is looked at, so failing modes record it too.
  void answer(const std::string& frame) {
    // Read once per request, since each call to mode adds to the count.
    const std::string mode = owner_.mode("edge");
    auto body = frame.find("\r\n\r\n");
    owner_.record_ssml(body == std::string::npos ? "" : frame.substr(body + 4));
    if (mode == "stall") return;  // never answers; the client's deadline ends it
    if (mode == "fail" || mode == "rate") return close(websocket::close_code::policy_error);
    // The text goes out before the close, because write closes only when the queue is empty.
    if (mode == "html") return queue_text("<html><body>Service unavailable</body></html>"), close(websocket::close_code::normal);
    auto file = owner_.audio("voice.mp3");
    std::string audio = file.empty() ? std::string() : read_whole_file(file).value_or("");
    if (mode == "empty") audio.clear();
    // Every frame of the answer carries the request's own id, as the service does.
    const std::string id = "X-RequestId:" + request_id(frame) + "\r\n";
    queue_text(id + "Content-Type:application/json; charset=utf-8\r\nPath:turn.start\r\n\r\n{}");
    // For 10000 bytes of audio the frames carry 4096, 4096 and 1808 bytes; in truncated mode end
    // is 5000 and they carry 4096 and 904.
    const size_t end = mode == "truncated" ? audio.size() / 2 : audio.size();
    for (size_t at = 0; at < end; at += 4096) {
      std::string head = id + "Content-Type:audio/mpeg\r\nPath:audio\r\n";
      std::string f;
      // A binary frame starts with the header length as two bytes, high byte first, then the
      // header, then the audio. With a 32-character id the header is 83 bytes, sent as 0x00 0x53.
      f += static_cast<char>(head.size() >> 8);
      f += static_cast<char>(head.size() & 0xFF);
      f += head;
      f += audio.substr(at, std::min<size_t>(4096, end - at));
      queue_.push_back({false, std::move(f)});
    }
    // The client gets half the audio and no turn.end before the socket closes.
    if (mode == "truncated") return close(websocket::close_code::going_away);
    queue_text(id + "Content-Type:application/json; charset=utf-8\r\nPath:turn.end\r\n\r\n{}");
    write();
  }

  // Looks only in the headers, so SSML text can't be taken for an id. The cut drops the blank
  // line, so an id in the last header has no CRLF after it and runs to the end. Leading spaces are
  // removed and the result is limited to 64 bytes.
  static std::string request_id(const std::string& frame) {
    std::string head = frame.substr(0, frame.find("\r\n\r\n"));
    auto at = head.find("X-RequestId:");
    if (at == std::string::npos) return "";
    std::string id = head.substr(at + 12, head.find("\r\n", at) == std::string::npos ? std::string::npos
                                                                                       : head.find("\r\n", at) - at - 12);
    while (!id.empty() && id.front() == ' ') id.erase(0, 1);
    return id.substr(0, 64);
  }

  void queue_text(std::string text) {
    queue_.push_back({true, std::move(text)});
    write();
  }
  // Only notes the close code; messages already queued are still sent first.
  void close(websocket::close_code code) {
    close_after_ = code;
    write();
  }

  // Sends the front of the queue, and its completion handler calls write again until the queue is
  // empty. It may be called at any time, as it returns while an operation is running.
  void write() {
    // A WebSocket stream allows one write at a time.
    if (writing_) return;
    if (queue_.empty()) {
      if (close_after_) {
        // Never reset after this, so nothing more is sent once the close has begun.
        writing_ = true;
        ws_.async_close(*close_after_, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    writing_ = true;
    // Text or binary is a setting of the stream, so it has to be set again before each message.
    ws_.text(queue_.front().first);
    ws_.async_write(asio::buffer(queue_.front().second), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) return;
      // Popped only now because the write reads straight from this string. Adding to the back of a
      // deque meanwhile leaves the front element in place.
      self->queue_.pop_front();
      self->write();
    });
  }

  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  StandIn& owner_;
  asio::steady_timer timer_;
  beast::flat_buffer in_;
  // Outgoing messages in order; first is true for text and false for binary.
  std::deque<std::pair<bool, std::string>> queue_;
  std::optional<websocket::close_code> close_after_;
  bool writing_ = false;
};
}  // namespace

StandIn::StandIn(fs::path data_dir, std::string origin, std::string admin_key)
    : dir_(std::move(data_dir) / "speech-audio"), origin_(std::move(origin)), admin_key_(std::move(admin_key)) {
  // Every service gets an entry here, which is what admin checks service names against.
  for (const char* s : kServices) modes_[s] = "ok";
}

nlohmann::ordered_json StandIn::launcher_settings() const {
  std::string host = origin_.substr(origin_.find("://") + 3);
  return {{"edgeUrl", "wss://" + host + kVoicePath},
          {"googleUrl", origin_ + kTranslatePath},
          {"searchUrl", origin_ + kSearchPath},
          {"proxyHosts", nlohmann::ordered_json::array({host})}};
}

// Counts a call and returns the mode, so call it once per request. It locks mu_, which isn't
// recursive; a caller already holding mu_ would deadlock.
std::string StandIn::mode(const std::string& service) {
  std::lock_guard l(mu_);
  ++calls_[service];
  return modes_[service];
}

void StandIn::record_ssml(const std::string& ssml) {
  std::lock_guard l(mu_);
  last_ssml_ = ssml;
}

// Runs the tools in order, each sox conversion needing the WAV made before it, and stops at the
// first failure. The caller must hold make_mu_.
bool StandIn::make_audio() {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  const auto p = [&](const char* name) { return (dir_ / name).string(); };
  bool ok = run({"espeak-ng", "-v", "th", "-w", p("voice.wav"), "สวัสดีครับ ยินดีต้อนรับสู่ไลฟ์"}) &&
            run({"sox", p("voice.wav"), p("voice.mp3")}) &&
            run({"espeak-ng", "-v", "en-us", "-w", p("laugh.wav"), "ha ha ha, that was funny"}) &&
            run({"sox", p("laugh.wav"), p("laugh.mp3")}) &&
            run({"sox", "-n", "-r", "44100", "-c", "1", p("bell.wav"), "synth", "1.2", "sine", "880", "fade", "0", "1.2", "1.1"}) &&
            run({"sox", p("bell.wav"), p("bell.mp3")});
  if (!ok) return false;
  // A long sound for the proxy's throughput: the bell's MP3 frames repeated (still one valid stream).
  auto bell = read_whole_file(dir_ / "bell.mp3");
  if (!bell || bell->empty()) return false;
  std::string big;
  // The loop can overshoot the target by less than one bell, hence the extra room.
  big.reserve(kBigAudioBytes + bell->size());
  while (big.size() < kBigAudioBytes) big += *bell;
  // Cuts to exactly 10485760 bytes, so the last repeat may end partway.
  big.resize(kBigAudioBytes);
  return write_file_atomic(dir_ / "big.mp3", big);
}

// The lock is held while the tools run, so simultaneous first callers wait and then share one
// result. A failure is remembered too: later calls return empty without trying again.
fs::path StandIn::audio(const std::string& name) {
  std::lock_guard l(make_mu_);
  if (!made_ && !make_failed_) {
    made_ = make_audio();
    make_failed_ = !made_;
    if (make_failed_) std::cerr << "devserver: cannot make the stand-in audio (espeak-ng and sox are needed)\n";
  }
  if (!made_) return {};
  fs::path file = dir_ / name;
  std::error_code ec;
  return fs::is_regular_file(file, ec) ? file : fs::path();
}

// Returns nullopt for a path it doesn't serve, leaving the request to the caller.
std::optional<HttpResp> StandIn::handle(const HttpReq& req) {
  const std::string& p = req.path;
  if (p.rfind(kAdminPrefix, 0) == 0) {
    // The lengths are compared first because CRYPTO_memcmp reads admin_key_.size() bytes from both
    // sides. It takes the same time wherever the keys differ.
    if (req.admin_header.size() != admin_key_.size() ||
        CRYPTO_memcmp(req.admin_header.data(), admin_key_.data(), admin_key_.size()) != 0)
      return fail_resp(403, "FORBIDDEN", "admin key required");
    return admin(req, p.substr(std::string(kAdminPrefix).size()));
  }
  if (p == kTranslatePath) return translate(req);
  if (p == kSearchPath) return search(req);
  if (p.rfind(kAudioPrefix, 0) == 0) return audio_file(p.substr(std::string(kAudioPrefix).size()), req.range);
  if (p == kRedirectPath) {
    HttpResp r;
    r.status = 302;
    r.content_type = "text/plain";
    r.headers.emplace_back("Location", percent_decode(query_param(req.query, "to")));
    return r;
  }
  return std::nullopt;
}

HttpResp StandIn::admin(const HttpReq& req, const std::string& verb) {
  if (verb == "mode" && req.method == "POST") {
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object test
    // rejects.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return fail_resp(400, "BAD_REQUEST", "a JSON object of service → mode");
    std::lock_guard l(mu_);
    // All entries are checked before the second loop stores any, so one unknown name leaves every
    // mode as it was.
    for (auto& [service, mode] : body.items()) {
      if (!modes_.count(service) || !mode.is_string() ||
          std::find(std::begin(kModes), std::end(kModes), mode.get<std::string>()) == std::end(kModes))
        return fail_resp(400, "BAD_REQUEST", "unknown service or mode: " + service);
    }
    for (auto& [service, mode] : body.items()) modes_[service] = mode.get<std::string>();
    return json_resp({{"success", true}});
  }
  if (verb == "edge" && req.method == "POST") {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("versionFloor") || !body["versionFloor"].is_string())
      return fail_resp(400, "BAD_REQUEST", "{\"versionFloor\": \"143.0.0.0\"}");
    std::lock_guard l(mu_);
    version_floor_ = body["versionFloor"].get<std::string>().substr(0, 40);
    return json_resp({{"success", true}, {"versionFloor", version_floor_}});
  }
  if (verb == "state") {
    std::lock_guard l(mu_);
    return json_resp({{"modes", modes_}, {"calls", calls_}, {"lastSsml", last_ssml_}, {"googleQueries", google_queries_},
                      {"versionFloor", version_floor_}, {"refused", refused_}});
  }
  return fail_resp(404, "NOT_FOUND", "unknown admin verb");
}

// The query is recorded in every mode, keeping the latest 64: the 65th pushes out the oldest.
HttpResp StandIn::translate(const HttpReq& req) {
  const std::string mode = this->mode("google");
  {
    std::lock_guard l(mu_);
    if (google_queries_.size() >= 64) google_queries_.erase(google_queries_.begin());
    google_queries_.push_back(percent_decode(query_param(req.query, "q")));
  }
  // Sleeps without holding mu_, then goes on to the normal answer 20 seconds late.
  if (mode == "stall") std::this_thread::sleep_for(kStall);
  if (mode == "fail") return fail_resp(503, "UNAVAILABLE", "service unavailable");
  if (mode == "rate") return fail_resp(429, "RATE", "too many requests");
  HttpResp r;
  if (mode == "html") {
    r.content_type = "text/html; charset=utf-8";
    r.body = "<html><body>Our systems have detected unusual traffic</body></html>";
    return r;
  }
  r.content_type = "audio/mpeg";
  if (mode == "empty") return r;
  auto file = audio("voice.mp3");
  if (file.empty()) return fail_resp(500, "NO_AUDIO", "the stand-in audio could not be made");
  r.body = read_whole_file(file).value_or("");
  // Still labelled audio/mpeg, but the body is "<html>" followed by the first half of the MP3.
  if (mode == "truncated") r.body = "<html>" + r.body.substr(0, r.body.size() / 2);
  return r;
}

// Modes without a branch here, such as empty, get the normal rows; the query "nothing" gives an
// empty result list.
HttpResp StandIn::search(const HttpReq& req) {
  const std::string mode = this->mode("search");
  if (mode == "stall") std::this_thread::sleep_for(kStall);
  if (mode == "fail") return fail_resp(503, "UNAVAILABLE", "service unavailable");
  if (mode == "rate") return fail_resp(429, "RATE", "Request was throttled.");
  if (mode == "html") {
    HttpResp r;
    r.content_type = "text/html";
    r.body = "<html>maintenance</html>";
    return r;
  }
  const std::string q = percent_decode(query_param(req.query, "q"));
  const std::string base = origin_ + kAudioPrefix;
  json results = json::array();
  if (q != "nothing") {
    // A full row. The duration is in milliseconds: 1200 for the 1.2 second bell.
    results.push_back({{"id", "a1"}, {"title", "Bell " + q}, {"creator", "Stand-in Foley"}, {"source", "freesound"},
                       {"provider", "freesound"}, {"duration", 1200}, {"url", base + "bell.mp3"}, {"license", "by"},
                       {"license_version", "4.0"}, {"license_url", "https://creativecommons.org/licenses/by/4.0/"},
                       {"attribution", "\"Bell\" by Stand-in Foley is licensed under CC BY 4.0."},
                       {"foreign_landing_url", origin_ + "/sounds/a1"}});
    results.push_back({{"id", "a2"}, {"title", "Laugh"}, {"url", base + "laugh.mp3"}, {"license", "cc0"},
                       {"provider", "jamendo"}});  // few fields, as real rows sometimes are
    results.push_back({{"id", "a3"}, {"title", "Long tone"}, {"url", base + "big.mp3"}, {"duration", 655000},
                       {"license", "by-sa"}, {"license_version", "3.0"}, {"source", "wikimedia_audio"}});
    // Points to another host, one that isn't in proxyHosts; the .invalid domain never resolves.
    results.push_back({{"id", "a4"}, {"title", "Elsewhere"}, {"url", "https://audio.example.invalid/x.mp3"}});
    // A malformed row with a null title and a number for the URL, for a client's type checks.
    results.push_back({{"id", "a5"}, {"title", nullptr}, {"url", 42}});
  }
  return json_resp({{"result_count", results.size()}, {"page_count", 1}, {"page", 1}, {"results", results}});
}

HttpResp StandIn::audio_file(const std::string& name, const std::string& range_header) {
  if (name == "not-audio.mp3") {
    HttpResp r;
    r.content_type = "text/html";
    r.body = "<html>not a sound</html>";
    return r;
  }
  // Keeps the name inside dir_, since it comes from the request path.
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return fail_resp(404, "NOT_FOUND", "no such sound");
  auto file = audio(name);
  // The WAV files lie in the same folder but are answered 404, as is an empty name.
  if (file.empty() || file.extension() != ".mp3") return fail_resp(404, "NOT_FOUND", "no such sound");
  HttpResp r;
  r.content_type = "audio/mpeg";
  r.file = file;
  // Returns before Accept-Ranges is added and ignores the Range header. Requests for names that
  // weren't found aren't counted.
  if (mode("files") == "whole") return r;
  // As the catalogue's hosts do: one byte range answered 206, one beyond the end 416.
  r.headers.emplace_back("Accept-Ranges", "bytes");
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  if (ec) return r;
  ByteRange range;
  switch (parse_range(range_header, size, &range)) {
    case RangeVerdict::Whole:
      break;
    case RangeVerdict::Partial:
      r.status = 206;
      r.file_offset = range.first;
      // last is inclusive: first 100 and last 199 give a length of 100.
      r.file_length = range.last - range.first + 1;
      r.headers.emplace_back("Content-Range", content_range(range, size));
      break;
    case RangeVerdict::Unsatisfiable:
      // Starts afresh so that the file and the Accept-Ranges header don't go out with the 416.
      r = HttpResp{};
      r.status = 416;
      r.content_type = "text/plain";
      r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      break;
  }
  return r;
}

// Returns the first reason that applies, checking token, time, version and then Origin. A target
// without "?" is treated as having an empty query.
std::string StandIn::voice_refusal(std::string_view target, std::string_view origin, int64_t now) {
  std::string query(target.substr(target.find('?') == std::string_view::npos ? target.size() : target.find('?') + 1));
  if (query_param(query, "TrustedClientToken") != kTrustedClientToken) return "wrong TrustedClientToken";
  std::string gec = query_param(query, "Sec-MS-GEC");
  // Accepts the neighbouring windows as well: at now = 1000, tokens made from second 600 up to
  // 1499 pass, so a clock up to 5 minutes off still works.
  if (gec != gec_token(now) && gec != gec_token(now - 300) && gec != gec_token(now + 300))
    return "Sec-MS-GEC does not match the time and the client token";
  std::string version = query_param(query, "Sec-MS-GEC-Version");
  std::string floor;
  {
    std::lock_guard l(mu_);
    floor = version_floor_;
  }
  if (version.rfind("1-", 0) != 0 || compare_versions(version.substr(2), floor) < 0)
    return "Sec-MS-GEC-Version " + version + " is below " + floor;
  if (origin != kEdgeOrigin) return "wrong Origin";
  return "";
}

void StandIn::accept_voice(beast::ssl_stream<beast::tcp_stream> stream,
                           beast::http::request<beast::http::string_body> req) {
  // The WebSocket layer has its own timeouts, and a TCP deadline left running would cut off a long
  // session.
  beast::get_lowest_layer(stream).expires_never();
  if (std::string why = voice_refusal(req.target(), req[beast::http::field::origin], now_seconds()); !why.empty()) {
    {
      std::lock_guard l(mu_);
      ++refused_;
    }
    std::cerr << "devserver: voice socket refused: " << why << "\n";
    auto res = std::make_shared<beast::http::response<beast::http::string_body>>(beast::http::status::forbidden,
                                                                                   req.version());
    res->body() = why;
    res->prepare_payload();
    res->keep_alive(false);
    // The stream and the response must live until the asynchronous write ends, so the handler
    // holds both and then closes the connection.
    auto s = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(stream));
    beast::http::async_write(*s, *res, [s, res](beast::error_code, size_t) { beast::get_lowest_layer(*s).close(); });
    return;
  }
  std::make_shared<VoiceSession>(std::move(stream), *this)->start(std::move(req));
}

}  // namespace tvx::dev::speech
