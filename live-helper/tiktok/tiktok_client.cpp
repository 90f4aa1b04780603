#include "live-helper/tiktok/tiktok_client.h"

#include <google/protobuf/stubs/logging.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

#include "core/config.h"
#include "net/http_client.h"
#include "live-helper/tiktok/client_params.h"
#include "live-helper/tiktok/cookie_jar.h"
#include "live-helper/tiktok/push_socket.h"
#include "live-helper/tiktok/tiktok_api.h"
#include "live-helper/tiktok/tiktok_settings.h"
#include "live-helper/tiktok/webcast_decode.h"

namespace tvx::live::tiktok {
namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock time, passed to the decoders along with each answer or frame.
int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Uses the steady clock, so a change of the system time cannot distort a measured duration.
int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The pre-game check's words for a transport problem with TikTok.
std::string why_of(const HttpResult& r) {
  switch (r.error) {
    case HttpResult::Error::Tls: return "cert";
    case HttpResult::Error::Timeout: return "timeout";
    case HttpResult::Error::Connect:
      // Failing to connect is split by the error text: a name that does not resolve is "dns",
      // anything else is "blocked".
      return r.error_text.find("resolve") != std::string::npos ? "dns" : "blocked";
    default: break;
  }
  // A rate limit is a normal HTTP answer, not a transport error, so it is tested after the switch.
  // An empty result means none of these causes applies.
  if (r.ok() && r.status == 429) return "rate";
  return "";
}

// Holds both the raw HTTP outcome and the parsed room, because the probe must tell a transport
// failure from an answer it could not use.
struct Lookup {
  HttpResult http;
  RoomLookup room;
  int64_t ms = 0;
};

// The signed fetch of a live room, through the sign server and, when it does not answer,
// the backup route.
struct SignOutcome {
  bool ok = false;
  std::string via;    // "sign" | "euler"
  std::string why;    // "signlimit", "sign", "ended"
  std::string error;  // for the log
  bool primary_down = false;
  Decoded fetch;
  // Cookies the route hands over for the push handshake ("x-set-tt-cookie").
  std::vector<std::pair<std::string, std::string>> push_cookies;
};

}  // namespace

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  Impl(Runtime rt, const TikTokSettings& s, Sink sk)
      : runtime(std::move(rt)), settings(s), sink(std::move(sk)), retry_timer(runtime.io), heartbeat_timer(runtime.io),
        silence_timer(runtime.io), rng(std::random_device{}()) {
    Config cfg;
    cfg.ca_file = settings.ca_file;
    http = &HttpClient::shared(cfg);
    // 1 MiB, used both as the push socket's frame limit and as the largest HTTP body accepted by
    // get().
    limits.max_frame = 1u << 20;
    // libprotobuf would print a line to stderr for every hostile string it refuses; the
    // decoder reports refusals itself, once per frame, in the streamer's log.
    google::protobuf::SetLogHandler(nullptr);
  }

  Runtime runtime;
  TikTokSettings settings;
  Sink sink;
  HttpClient* http = nullptr;
  DecodeLimits limits;

  // Loading the system's certificate authorities takes tens of milliseconds, so the push
  // socket's TLS context is made on the worker of the first signed fetch (which always comes
  // before a socket), not while the helper starts.
  std::once_flag tls_once;
  // Set once inside tls() and then kept for the client's lifetime, since sockets are handed a
  // reference to it. A thread that calls tls() during the setup waits for it to finish.
  std::shared_ptr<asio::ssl::context> tls_context;
  asio::ssl::context& tls() {
    std::call_once(tls_once, [this] { tls_context = make_client_tls(settings.ca_file); });
    return *tls_context;
  }
  // TikTok's cookies from its answers, carried back to TikTok's hosts only.
  mutable CookieJar cookies;

  // Everything below lives on the io_context's thread.
  uint64_t generation = 0;  // bumped by connect/disconnect: late completions of older work are dropped
  std::string username;
  StatusUpdate current{"idle", "", ""};
  int attempts = 0;
  std::string room_id;
  std::shared_ptr<PushSocket> socket;
  std::vector<std::pair<std::string, std::string>> route_cookies;  // the last signed fetch's, for the push socket
  asio::steady_timer retry_timer, heartbeat_timer, silence_timer;
  // Starts at a default, is set again by each signed fetch, and may be changed by any later frame.
  int64_t heartbeat_ms = 10000;
  std::mt19937_64 rng;

  // ---- helpers -------------------------------------------------------------------------

  // Runs `job` on a worker, then `then(result)` on the io thread, unless the client is gone.
  template <typename R>
  void blocking(std::function<R()> job, std::function<void(R)> then) {
    std::weak_ptr<Impl> weak = shared_from_this();
    asio::io_context& io = runtime.io;
    runtime.run_blocking([job = std::move(job), then = std::move(then), weak, &io]() mutable {
      // The result sits behind a shared_ptr, so the posted handler carries a pointer and the
      // callback receives the value by move.
      auto result = std::make_shared<R>(job());
      // Posting back to the io_context is what lets callbacks touch the connection state without
      // locks.
      asio::post(io, [weak, then = std::move(then), result] {
        if (weak.lock()) then(std::move(*result));
      });
    });
  }

  using Cookies = std::vector<std::pair<std::string, std::string>>;

  HttpResult get(const std::string& url, const std::string& api_key = "",
                 std::vector<std::string> keep_headers = {}, const Cookies& extra_cookies = {}) const {
    HttpRequest req;
    req.keep_headers = std::move(keep_headers);
    req.url = url;
    req.total_timeout = std::chrono::milliseconds(settings.request_timeout_ms);
    req.max_body = limits.max_frame;
    req.headers.emplace_back("User-Agent", settings.user_agent);
    req.headers.emplace_back("Accept", "*/*");
    if (!api_key.empty()) req.headers.emplace_back("x-api-key", api_key);
    const bool tiktok_host = cookie_host(settings, url);
    if (tiktok_host)
      for (auto& h : site_headers(settings)) req.headers.push_back(std::move(h));
    if (std::string c = tiktok_host ? merge_cookie_header(cookies.header(), extra_cookies) : std::string(); !c.empty())
      req.headers.emplace_back("Cookie", std::move(c));
    HttpResult r = http->send(req);
    if (tiktok_host) cookies.absorb(r.set_cookies);
    return r;
  }

  Lookup lookup(const std::string& user) const {
    Lookup l;
    auto t0 = Clock::now();
    l.http = get(room_lookup_url(settings, user));
    // Taken before parsing, so the figure covers the request alone.
    l.ms = ms_since(t0);
    // On a transport failure the room keeps its default state, Bad, so callers can switch on the
    // state without looking at the HTTP result first.
    if (l.http.ok())
      l.room = parse_room_lookup(l.http.status, l.http.body);
    else
      l.room.error = l.http.error_text.empty() ? "TikTok did not answer" : l.http.error_text;
    return l;
  }

  // One route of the signed fetch. `answered` is false when the route is down (no answer,
  // server error, garbage), which is when the backup is tried.
  SignOutcome fetch_on(const std::string& url, const std::string& key, const char* via, bool* answered) const {
    SignOutcome o;
    o.via = via;
    if (url.empty()) {
      *answered = false;
      o.why = "sign";
      o.error = std::string(via) + ": no room id to sign";
      return o;
    }
    HttpResult r = get(url, key, {"x-set-tt-cookie"});
    *answered = true;
    if (r.ok() && r.status == 429) {
      o.why = "signlimit";
      o.error = std::string(via) + ": daily quota reached";
      return o;
    }
    if (r.ok() && r.status == 404) {
      o.why = "ended";
      o.error = "the room is no longer live";
      return o;
    }
    *answered = false;
    o.why = "sign";
    if (!r.ok()) {
      o.error = std::string(via) + ": " + (r.error_text.empty() ? "no answer" : r.error_text);
      return o;
    }
    if (r.status != 200) {
      o.error = std::string(via) + ": HTTP " + std::to_string(r.status);
      return o;
    }
    o.fetch = decode_fetch_result(r.body, limits, epoch_ms());
    if (!o.fetch.ok()) {
      o.error = std::string(via) + ": " + o.fetch.error;
      return o;
    }
    if (!push_host_allowed(settings, o.fetch.state.push_server)) {
      o.error = std::string(via) + ": the answer names a push server that is not allowed";
      return o;
    }
    *answered = true;
    o.ok = true;
    o.why.clear();
    for (const auto& [name, value] : r.headers)
      if (name == "x-set-tt-cookie")
        for (auto& c : parse_route_cookies(value)) o.push_cookies.push_back(std::move(c));
    return o;
  }

  SignOutcome fetch_primary(const std::string& room, const std::string& user, bool* answered) const {
    return fetch_on(sign_fetch_url(settings.sign_origin, settings.sign_fetch_path, room, user), settings.sign_api_key,
                    "sign", answered);
  }

  SignOutcome signed_fetch(const std::string& room, const std::string& user) const {
    bool answered = false;
    SignOutcome first = fetch_primary(room, user, &answered);
    if (first.ok || answered) return first;
    SignOutcome backup = fetch_on(euler_connect_url(settings, room), settings.euler_api_key, "euler", &answered);
    backup.primary_down = true;
    if (!backup.ok && backup.why == "sign") backup.error = first.error + "; " + backup.error;
    return backup;
  }

  std::string push_url(const FetchState& st) const {
    Params q = push_client_params(settings);
    for (const auto& [k, v] : st.route_params) q[k] = v;
    q["room_id"] = room_id;
    if (!st.cursor.empty()) q["cursor"] = st.cursor;
    if (!st.internal_ext.empty()) q["internal_ext"] = st.internal_ext;
    return with_query(st.push_server, q);
  }

  void set_status(const std::string& state, const std::string& message = "") {
    // Repeats are swallowed, so polling an offline channel does not flood the sink. The user name
    // is part of the comparison, so a switch of channel is still reported.
    if (current.state == state && current.message == message && current.username == username) return;
    // Stored before the sink is told, so a sink that asks for the status from its callback sees
    // the new one.
    current = {state, username, message};
    if (sink.on_status) sink.on_status(current);
  }

  void log(const std::string& level, const std::string& text) {
    if (sink.on_log) sink.on_log(level, text);
  }

  // May be called with no socket open. Both timers belong to the socket and must stop with it,
  // otherwise a heartbeat or silence check would run on into the next connection.
  void stop_socket() {
    heartbeat_timer.cancel();
    silence_timer.cancel();
    if (socket) socket->close();
    socket.reset();
  }

  // Backoff with jitter: the n-th retry waits a random time in [d/2, d], d = min·2^n ≤ max.
  int64_t backoff_ms() {
    int64_t d = settings.reconnect_min_ms;
    // Doubling stops once the limit is reached, so d cannot grow without bound. With a minimum of
    // 1000 and a maximum of 30000, attempts = 3 gives d = 8000 and a wait of 4000 to 8000;
    // attempts = 5 gives 32000, capped to 30000, and a wait of 15000 to 30000.
    for (int i = 0; i < attempts && d < settings.reconnect_max_ms; ++i) d *= 2;
    d = std::min(d, settings.reconnect_max_ms);
    ++attempts;
    std::uniform_int_distribution<int64_t> jitter(d / 2, std::max<int64_t>(d / 2, d));
    return jitter(rng);
  }

  void schedule(int64_t ms) {
    retry_timer.cancel();
    retry_timer.expires_after(std::chrono::milliseconds(ms));
    // Captured when the wait starts. Cancelling normally ends the wait with an error code, but a
    // handler already queued can still run without one, and the generation then stops it.
    uint64_t gen = generation;
    std::weak_ptr<Impl> weak = shared_from_this();
    retry_timer.async_wait([weak, gen](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->generation != gen) return;
      self->attempt();
    });
  }

  // ---- the connection's life ---------------------------------------------------------

  void connect(const std::string& raw) {
    std::string name;
    if (!normalise_username(raw, &name)) {
      // The old connection is ended even for an invalid name. The shortened input is kept as the
      // user name so the error can show it, and nothing is scheduled, since a retry could not
      // succeed.
      disconnect();
      username = raw.substr(0, 40);
      set_status("error", "ชื่อ TikTok ไม่ถูกต้อง");
      return;
    }
    disconnect();
    username = name;
    attempts = 0;
    set_status("connecting");
    log("info", "กำลังเชื่อมต่อ TikTok LIVE ของ @" + name);
    attempt();
  }

  void disconnect() {
    // Raised first, so lookups, fetches and socket callbacks of the old connection find themselves
    // outdated.
    ++generation;
    retry_timer.cancel();
    stop_socket();
    room_id.clear();
    bool was = !username.empty();
    // Reported while the name is still set, so the sink learns which channel went idle. The names
    // are cleared afterwards without a second report.
    if (was) set_status("idle");
    username.clear();
    current.username.clear();
  }

  void attempt() {
    // The generation and name are copied here on the io thread; the job sees only its copy, and
    // the completion compares generations before using the result.
    uint64_t gen = generation;
    std::string user = username;
    blocking<Lookup>([self = shared_from_this(), user] { return self->lookup(user); },
                     [self = shared_from_this(), gen](Lookup l) {
                       if (self->generation != gen) return;
                       self->on_lookup(std::move(l));
                     });
  }

  void on_lookup(Lookup l) {
    using S = RoomLookup::State;
    switch (l.room.state) {
      case S::NoSuchUser:
        set_status("error", "ไม่พบช่อง @" + username + " ใน TikTok");
        // An unknown name is polled like an offline channel, without backoff, so a channel that
        // appears later is still picked up.
        return schedule(settings.not_live_poll_ms);
      case S::NotLive:
        // Setting the status again would replace the "stream ended" message from on_stream_end()
        // with an empty one.
        if (current.state != "not_live") set_status("not_live");
        attempts = 0;
        return schedule(settings.not_live_poll_ms);
      case S::Bad:
        set_status("error", "ติดต่อ TikTok ไม่ได้: " + l.room.error);
        // Only this failure counts towards the backoff here; an offline answer resets the count
        // because TikTok did respond.
        return schedule(backoff_ms());
      case S::Live: break;
    }
    room_id = l.room.room_id;
    if (sink.on_room) sink.on_room(RoomInfo{l.room.room_id, l.room.title, l.room.started_at_ms, l.room.viewers});
    if (current.state != "connected") set_status("connecting");
    uint64_t gen = generation;
    std::string user = username, room = room_id;
    // Second worker step. The callback checks the generation again, because the user may have
    // disconnected while the route was answering.
    blocking<SignOutcome>([self = shared_from_this(), room, user] {
                            self->tls();  // ready before the socket needs it
                            return self->signed_fetch(room, user);
                          },
                          [self = shared_from_this(), gen](SignOutcome o) {
                            if (self->generation != gen) return;
                            self->on_fetch(std::move(o));
                          });
  }

  void on_fetch(SignOutcome o) {
    if (!o.ok) {
      if (o.why == "ended") {
        set_status("not_live");
        return schedule(settings.not_live_poll_ms);
      }
      std::string text = o.why == "signlimit" ? "ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด)"
                                              : "เซิร์ฟเวอร์เชื่อมต่อไลฟ์ใช้ไม่ได้ตอนนี้";
      log("error", text + " — " + o.error);
      set_status("error", text);
      return schedule(backoff_ms());
    }
    if (o.via == "euler") log("warn", "เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน");
    note_unplaced(o.fetch);
    for (auto& ev : o.fetch.events) deliver(std::move(ev));
    heartbeat_ms = o.fetch.state.heartbeat_ms > 0 ? o.fetch.state.heartbeat_ms : settings.heartbeat_ms;
    route_cookies = std::move(o.push_cookies);
    open_socket(o.fetch.state);
  }

  void open_socket(const FetchState& st) {
    stop_socket();
    uint64_t gen = generation;
    std::weak_ptr<Impl> weak = shared_from_this();
    auto live = [weak, gen]() -> std::shared_ptr<Impl> {
      auto self = weak.lock();
      return self && self->generation == gen ? self : nullptr;
    };
    PushHandlers h;
    h.on_open = [live] {
      if (auto self = live()) self->on_open();
    };
    h.on_frame = [live](std::string frame) {
      if (auto self = live()) self->on_frame(frame);
    };
    h.on_closed = [live](const std::string& error) {
      if (auto self = live()) self->on_dropped(error);
    };
    socket = std::make_shared<PushSocket>(runtime.io, tls(), std::move(h), limits.max_frame);
    socket->open(push_url(st), settings.user_agent, settings.request_timeout_ms,
                 merge_cookie_header(cookies.header(), route_cookies));
  }

  void on_open() {
    // The backoff is reset only once the socket is open, so a room whose sockets keep failing to
    // open is retried at growing intervals.
    attempts = 0;
    set_status("connected");
    log("success", "เชื่อมต่อไลฟ์ @" + username + " แล้ว");
    uint64_t room = std::strtoull(room_id.c_str(), nullptr, 10);
    // The enter-room message goes out before the first heartbeat, and both name the same room.
    socket->send(encode_enter_room(room));
    // Sends the first heartbeat at once and starts the repeating timer.
    beat();
    arm_silence();
  }

  void beat() {
    if (!socket) return;
    socket->send(encode_heartbeat(std::strtoull(room_id.c_str(), nullptr, 10)));
    // The interval is read afresh at each beat, so a value received in a frame takes effect from
    // the next beat. The chain ends when stop_socket() cancels the timer or the socket is gone.
    heartbeat_timer.expires_after(std::chrono::milliseconds(heartbeat_ms));
    std::weak_ptr<Impl> weak = shared_from_this();
    heartbeat_timer.async_wait([weak](boost::system::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->beat();
    });
  }

  void arm_silence() {
    // Setting a new expiry cancels the pending wait, whose handler then sees an error code and
    // returns. Each call therefore moves the deadline forward.
    silence_timer.expires_after(std::chrono::milliseconds(settings.silence_timeout_ms));
    std::weak_ptr<Impl> weak = shared_from_this();
    uint64_t gen = generation;
    silence_timer.async_wait([weak, gen](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->generation != gen) return;
      // Silence is handled as a drop, so a connection that stalls without closing is also
      // replaced.
      self->on_dropped("no frames for too long");
    });
  }

  void on_frame(const std::string& frame) {
    arm_silence();
    Decoded d = decode_push_frame(frame, limits, epoch_ms());
    if (!d.ok()) {
      // One broken frame is TikTok's (or a middlebox's) problem, not a reason to drop the room.
      log("warn", "ข้ามข้อมูลไลฟ์ที่อ่านไม่ได้ (" + d.error + ")");
      return;
    }
    if (d.state.need_ack && socket) socket->send(encode_ack(d.log_id, d.state.internal_ext));
    note_unplaced(d);
    if (d.state.heartbeat_ms > 0) heartbeat_ms = d.state.heartbeat_ms;
    bool ended = false;
    uint64_t gen = generation;
    for (auto& ev : d.events) {
      ended = ended || ev.kind == EventKind::StreamEnd;
      deliver(std::move(ev));
      if (generation != gen) return;  // a sink disconnected or switched users
    }
    if (ended) on_stream_end();
  }

  // A social message of a kind we cannot place is logged once per kind, not once per message.
  std::set<std::string> unplaced_logged;
  void note_unplaced(const Decoded& d) {
    for (const auto& kind : d.unplaced_social) {
      if (unplaced_logged.size() >= 32 || !unplaced_logged.insert(kind).second) continue;
      log("warn", "ข้ามข้อความโซเชียลจากไลฟ์ที่ไม่รู้จัก (" + kind + ")");
    }
  }

  void deliver(LiveEvent ev) {
    // Events without a room of their own are filed under the current one.
    if (ev.room_id.empty()) ev.room_id = room_id;
    if (sink.on_event) sink.on_event(std::move(ev));
  }

  void on_stream_end() {
    log("info", "ไลฟ์ของ @" + username + " จบแล้ว — รอไลฟ์ครั้งถัดไป");
    ++generation;  // the socket's last words are not a drop
    stop_socket();
    room_id.clear();
    attempts = 0;
    set_status("not_live", "ไลฟ์จบแล้ว");
    // Must follow the generation change above, because the timer remembers the generation it was
    // started in.
    schedule(settings.not_live_poll_ms);
  }

  void on_dropped(const std::string& error) {
    // The generation stays the same, as this is still the same connection request. The retry
    // starts again from the room lookup, so a stream that ended meanwhile is found offline instead
    // of being reopened.
    stop_socket();
    log("warn", "การเชื่อมต่อไลฟ์หลุด — กำลังเชื่อมต่อใหม่ (" + error + ")");
    set_status("connecting", "กำลังเชื่อมต่อใหม่");
    schedule(backoff_ms());
  }

  // ---- probe and test ----------------------------------------------------------------

  void probe(const std::string& raw, std::function<void(json)> done) {
    std::string user;
    bool valid = normalise_username(raw, &user);
    blocking<json>(
        [self = shared_from_this(), user, valid] {
          json out;
          Lookup l = self->lookup(valid ? user : "tiktok");
          bool reached = l.http.ok() && l.room.state != RoomLookup::State::Bad;
          std::string why = why_of(l.http);
          out["api"] = {{"ok", reached}, {"why", reached ? "" : why}, {"error", reached ? "" : l.room.error},
                        {"ms", l.ms}};
          using S = RoomLookup::State;
          if (!valid) {
            out["user"] = {{"ok", false}, {"why", "notfound"}, {"live", false}};
          } else if (!reached) {
            out["user"] = {{"ok", false}, {"why", "api"}, {"live", false}};
          } else {
            bool found = l.room.state != S::NoSuchUser;
            out["user"] = {{"ok", found},
                           {"why", found ? (l.room.ended ? "ended" : "") : "notfound"},
                           {"live", l.room.state == S::Live}};
          }
          // The sign server is asked for the user's room: any answer but "down" or "quota"
          // shows it working.
          bool answered = false;
          SignOutcome s = self->fetch_primary(l.room.room_id, valid ? user : "tiktok", &answered);
          bool sign_ok = (s.ok || answered) && s.why != "signlimit";
          out["sign"] = {{"ok", sign_ok}, {"why", sign_ok ? "" : s.why}};
          return out;
        },
        std::move(done));
  }

  void test_live(const std::vector<std::string>& targets, std::function<void(json)> done) {
    auto t0 = Clock::now();
    std::vector<std::string> names;
    for (const auto& t : targets) {
      std::string n;
      // Invalid names are skipped without using a place, and at most ten valid ones are kept in
      // their given order.
      if (names.size() < 10 && normalise_username(t, &n)) names.push_back(n);
    }
    // What the worker found. The reason starts as "none", meaning no channel was live, and becomes
    // "ended" once one of them had a stream that is over.
    struct Found {
      std::string user, room, why = "none", error;
      json tried = json::array();
      SignOutcome sign;
    };
    blocking<Found>(
        [self = shared_from_this(), names] {
          Found f;
          // Names are tried in order until one is live. A room that ends between lookup and fetch
          // moves on to the next name; any other fetch result, good or bad, stops the search.
          for (const auto& n : names) {
            f.tried.push_back(n);
            Lookup l = self->lookup(n);
            if (l.room.state != RoomLookup::State::Live) {
              if (l.room.ended) f.why = "ended";
              if (l.room.state == RoomLookup::State::Bad) f.error = l.room.error;
              continue;
            }
            self->tls();  // ready before the probe's socket needs it
            f.sign = self->signed_fetch(l.room.room_id, n);
            if (!f.sign.ok && f.sign.why == "ended") {
              f.why = "ended";
              continue;
            }
            // Also set when the fetch failed, so the completion must check the fetch as well as
            // the name.
            f.user = n;
            f.room = l.room.room_id;
            f.why = f.sign.ok ? "" : f.sign.why;
            f.error = f.sign.error;
            break;
          }
          return f;
        },
        [self = shared_from_this(), t0, done = std::move(done)](Found f) mutable {
          // Starts as a failure report, which is sent unchanged but for the time if no socket can
          // be tried; otherwise the socket probe completes it.
          json out = {{"ok", false}, {"via", f.sign.via}, {"ms", 0}, {"why", f.why}, {"error", f.error},
                      {"tried", f.tried}};
          if (f.user.empty() || !f.sign.ok) {
            out["ms"] = ms_since(t0);
            return done(out);
          }
          self->probe_socket(std::move(f.sign), f.room, t0, std::move(out), std::move(done));
        });
  }

  // Opens the push channel of a live room, waits for it to answer, closes it at once.
  void probe_socket(SignOutcome sign, const std::string& room, Clock::time_point t0, json out,
                    std::function<void(json)> done) {
    struct Probe {
      std::shared_ptr<PushSocket> socket;
      std::function<void(json)> done;
      json out;
      asio::steady_timer timer;
      explicit Probe(asio::io_context& io) : timer(io) {}
      void finish(bool ok, const std::string& error, int64_t ms) {
        if (!done) return;
        timer.cancel();
        out["ok"] = ok;
        out["ms"] = ms;
        if (!ok) {
          out["why"] = "connect";
          out["error"] = error;
        }
        auto d = std::move(done);
        done = nullptr;
        if (socket) socket->close();
        d(out);
      }
    };
    auto p = std::make_shared<Probe>(runtime.io);
    p->done = std::move(done);
    p->out = std::move(out);
    std::weak_ptr<Probe> weak = p;
    PushHandlers h;
    h.on_open = [weak, t0] {
      if (auto s = weak.lock()) s->finish(true, "", ms_since(t0));
    };
    h.on_closed = [weak, t0](const std::string& e) {
      if (auto s = weak.lock()) s->finish(false, e, ms_since(t0));
    };
    p->socket = std::make_shared<PushSocket>(runtime.io, tls(), std::move(h), limits.max_frame);
    std::string saved_room = room_id;
    room_id = room;
    std::string url = push_url(sign.fetch.state);
    room_id = saved_room;
    p->socket->open(url, settings.user_agent, settings.request_timeout_ms,
                    merge_cookie_header(cookies.header(), sign.push_cookies));
    p->timer.expires_after(std::chrono::milliseconds(settings.request_timeout_ms + 1000));
    p->timer.async_wait([p, t0](boost::system::error_code ec) {
      if (!ec) p->finish(false, "timeout", ms_since(t0));
    });
  }

  // A TikTok address signed by the sign server, else by the backup route when the server is
  // down; the cookies either hands over go with the signed request.
  struct SignedUrl {
    std::string url, error;
    Cookies cookies;
  };
  SignedUrl sign_url(const std::string& url) const {
    SignedUrl out;
    const struct {
      const std::string &origin, &path, &key;
      const char* via;
    } routes[] = {{settings.sign_origin, settings.sign_url_path, settings.sign_api_key, "sign"},
                  {settings.euler_origin, settings.euler_sign_url_path, settings.euler_api_key, "euler"}};
    for (const auto& route : routes) {
      HttpResult r = get(sign_url_request(route.origin, route.path, url, settings.user_agent), route.key,
                         {"x-set-tt-cookie"});
      std::string error;
      if (r.ok() && r.status == 200) out.url = parse_signed_url(r.status, r.body, url, &error);
      if (!out.url.empty()) {
        for (const auto& [name, value] : r.headers)
          for (auto& c : parse_route_cookies(value)) out.cookies.push_back(std::move(c));
        out.error.clear();
        return out;
      }
      if (!r.ok()) error = r.error_text.empty() ? "no answer" : r.error_text;
      else if (error.empty()) error = "HTTP " + std::to_string(r.status);
      out.error += (out.error.empty() ? "" : "; ") + std::string(route.via) + ": " + error;
      // A route that answered with a refusal of its own (quota, not signable) is not down.
      if (r.ok() && r.status == 429) break;
    }
    return out;
  }

  void fetch_gifts(std::function<void(json, std::string, std::string)> done) {
    std::string room = room_id;
    blocking<GiftList>(
        [self = shared_from_this(), room] {
          SignedUrl s = self->sign_url(gift_list_url(self->settings, room));
          if (s.url.empty()) return GiftList{nullptr, "", "could not sign the gift list request (" + s.error + ")"};
          HttpResult r = self->get(s.url, "", {}, s.cookies);
          if (!r.ok()) return GiftList{nullptr, "", r.error_text.empty() ? "TikTok did not answer" : r.error_text};
          return parse_gift_list(r.status, r.body);
        },
        [done = std::move(done)](GiftList g) { done(std::move(g.gifts), g.region, g.error); });
  }
};

// The shared_ptr must exist before any method runs, because connecting and probing call
// shared_from_this().
Client::Client(Runtime runtime, const TikTokSettings& settings, Sink sink)
    : impl_(std::make_shared<Impl>(std::move(runtime), settings, std::move(sink))) {}

Client::~Client() {
  // Pending completions hold weak references only; the timers and socket end with impl_.
  impl_->disconnect();
}

// These calls go straight to the connection state without a lock, so they belong on the
// io_context's thread.
void Client::connect(const std::string& username) { impl_->connect(username); }
void Client::disconnect() { impl_->disconnect(); }
// Returns a copy, which does not follow later changes.
StatusUpdate Client::status() const { return impl_->current; }
// The result arrives later through done, on the io_context's thread; the same holds for the live
// test and the gift fetch.
void Client::probe(const std::string& username, std::function<void(json)> done) {
  impl_->probe(username, std::move(done));
}
void Client::test_live(const std::vector<std::string>& targets, std::function<void(json)> done) {
  impl_->test_live(targets, std::move(done));
}
void Client::fetch_gifts(std::function<void(json, std::string, std::string)> done) {
  impl_->fetch_gifts(std::move(done));
}

}  // namespace tvx::live::tiktok
