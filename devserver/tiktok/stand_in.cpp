/*
 * Plays TikTok's web endpoints and two signing services for a client under development, with admin
 * verbs to start, feed and break streams. A client looks up the room, has a fetch or an address
 * signed, then opens the push socket, where cookies, parameters and room id from the earlier
 * answers are checked. handle() routes the HTTP side and accept_push() the sockets; emit() turns
 * events into frames for the open sessions and keeps recent messages for later ones. Streams,
 * issued cookies, quotas and modes are shared between these paths, and mu_ is the lock for them.
 */
#include "devserver/tiktok/stand_in.h"

#include <openssl/crypto.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iostream>

#include "devserver/art.h"
#include "devserver/service_util.h"
#include "devserver/tiktok/push_session.h"
#include "devserver/util.h"

namespace tvx::dev::tiktok {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr size_t kHistory = 100;          // messages re-sent to a socket that (re)connects
constexpr size_t kEventsPerCall = 20000;  // events one admin call may push
// Also the bound for the wrss and ttwid pairs in euler_cookies_. The oldest goes first, so a
// cookie is forgotten once 1000 newer ones have been issued.
constexpr size_t kIssuedCookies = 1000;   // ttwid values remembered for the push handshake

// What TikTok wants of a web client's request before it answers: the browser's parameters on
// the room lookup, the push channel's own on the push socket. A request without them gets an
// empty answer (lookup) or a plain refusal (push).
const char* const kLookupParams[] = {"aid", "app_name", "device_platform", "browser_language", "browser_platform",
                                     "browser_name", "browser_version", "tz_name"};
// Unlike the lookup's parameters, which just have to be non-empty, these must have exactly the
// listed values.
const std::pair<const char*, const char*> kPushParams[] = {
    {"identity", "audience"}, {"live_id", "12"},         {"resp_content_type", "protobuf"},
    {"did_rule", "3"},        {"sup_ws_ds_opt", "1"},    {"heartbeat_duration", "0"},
    {"history_comment_count", "6"}, {"client_enter", "1"}};

// The first parameter the request lacks (empty when it has them all).
std::string missing_lookup_param(const std::string& query) {
  for (const char* p : kLookupParams)
    if (query_param(query, p).empty()) return p;
  return "";
}
std::string missing_push_param(const std::string& query) {
  for (const auto& [k, v] : kPushParams)
    if (query_param(query, k) != v) return k;
  return "";
}

// TikTok names as the stand-in accepts them: its own rule is looser than TikTok's, but never
// lets anything through that could not be a name.
bool valid_name(const std::string& s) {
  // The length limit and the narrow character set also keep the name fit for log lines and for use
  // as a key in streams_.
  if (s.empty() || s.size() > 24) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  return true;
}

// The type is tested before the name is converted to a string, so a number or an object gets this
// message and not a JSON type error.
std::string need_user(const json& body) {
  if (!body.contains("user") || !body["user"].is_string() || !valid_name(body["user"]))
    refuse(400, "BAD_REQUEST", "user: a TikTok name (letters, digits, _ and .)");
  return body["user"];
}

HttpResp tiktok_json(const json& v, unsigned status = 200) {
  HttpResp r;
  r.status = status;
  r.body = v.dump();
  return r;
}

}  // namespace

// One running event source for one user. The pending timer handler holds a shared pointer to it,
// so it can be taken out of generators_ while a tick is still due. `left` is atomic because
// generate() sets it to 0 while a tick may be reading it outside mu_.
struct StandIn::Generator {
  asio::steady_timer timer;
  std::string user;
  double rate = 0;       // events per second
  std::atomic<int64_t> left{0};  // events still to send; 0 stops it at its next tick
  double owed = 0;       // fractional events carried to the next tick
  std::chrono::steady_clock::time_point last;
  // Picks the kind and the viewer of the next event and runs on across ticks, so the turn of kinds
  // goes on where the last tick stopped.
  uint64_t counter = 0;
  explicit Generator(asio::io_context& io) : timer(io) {}
};

// The backup service's key and the signing secret are drawn anew for each instance, so signatures
// and keys from an earlier run no longer match; clients get the current key from
// launcher_settings().
StandIn::StandIn(asio::io_context& io, Db& db, std::string origin, std::string admin_key)
    : io_(io), db_(db), origin_(std::move(origin)), admin_key_(std::move(admin_key)), euler_key_(random_token(18)),
      sign_secret_(random_token(24)) {}

StandIn::~StandIn() = default;

nlohmann::ordered_json StandIn::launcher_settings() const {
  std::string host = origin_.substr(origin_.find("://") + 3);
  host = host.substr(0, host.find(':'));
  return {{"webOrigin", origin_},
          {"roomLookupPath", kRoomLookupPath},
          {"webcastOrigin", origin_},
          {"giftListPath", kGiftListPath},
          {"signOrigin", origin_},
          {"signFetchPath", kSignFetchPath},
          {"signUrlPath", kSignUrlPath},
          {"eulerSignUrlPath", kEulerSignUrlPath},
          {"eulerOrigin", origin_},
          {"eulerConnectPath", std::string(kEulerRoomsPrefix) + "{room_id}/connect"},
          {"eulerApiKey", euler_key_},
          {"pushHosts", nlohmann::ordered_json::array({host})}};
}

std::optional<HttpResp> StandIn::handle(const HttpReq& req, const std::string& admin_header) {
  const std::string& p = req.path;
  if (p.rfind(kAdminPrefix, 0) == 0) {
    // The admin key lives in the data folder: only its owner drives the stand-in.
    if (admin_header.size() != admin_key_.size() ||
        CRYPTO_memcmp(admin_header.data(), admin_key_.data(), admin_key_.size()) != 0)
      return fail_resp(403, "FORBIDDEN", "admin key required");
    if (req.method != "POST") return fail_resp(405, "METHOD", "POST only");
    return admin(req, p.substr(std::string(kAdminPrefix).size()));
  }
  // ".../rooms/<digits>/connect"
  std::string euler_room;
  if (p.rfind(kEulerRoomsPrefix, 0) == 0) {
    // For "<room>/connect" the part before the slash becomes euler_room; any other tail is a 404
    // here and does not fall through to the caller.
    std::string rest = p.substr(std::string(kEulerRoomsPrefix).size());
    auto slash = rest.find('/');
    if (slash == std::string::npos || rest.substr(slash) != "/connect") return fail_resp(404, "NOT_FOUND", "no such route");
    euler_room = rest.substr(0, slash);
  }
  // Known paths answer 405 to another method, while unknown ones still go back to the caller,
  // which may have a route for them.
  if (req.method != "GET") {
    if (p == kRoomLookupPath || p == kGiftListPath || p == kSignFetchPath || p == kEulerFetchPath ||
        p == kSignUrlPath || p == kEulerSignUrlPath || !euler_room.empty())
      return fail_resp(405, "METHOD", "GET only");
    return std::nullopt;
  }
  if (p.rfind(kPicturesPrefix, 0) == 0) return picture(p.substr(std::string(kPicturesPrefix).size()));
  if (p == kRoomLookupPath) return room_lookup(req);
  if (p == kGiftListPath) return gift_list(req);
  if (p == kSignUrlPath) return sign_url(req, false);
  if (p == kEulerSignUrlPath) return sign_url(req, true);
  if (p == kSignFetchPath) return sign_fetch(req);
  // The older form has its room in the query, so the path room is empty and current_form is false.
  if (p == kEulerFetchPath) return euler(req, "", false);
  if (!euler_room.empty()) return euler(req, euler_room, true);
  return std::nullopt;
}

// A name counts as known if it has had a stream here or an account lists it. The database
// comparison ignores case, the one in streams_ does not.
bool StandIn::known_user(const std::string& user) {
  if (streams_.count(user)) return true;
  return db_.one("SELECT 1 FROM users WHERE lower(tiktok)=lower(?)", {user}).has_value();
}

// Null for a user without a stream and for one whose stream has ended. The callers hold mu_ for as
// long as they use the pointer, since it leads straight into streams_.
StandIn::Stream* StandIn::find_live(const std::string& user) {
  auto it = streams_.find(user);
  return it != streams_.end() && it->second.live ? &it->second : nullptr;
}

HttpResp StandIn::room_lookup(const HttpReq& req) {
  std::string missing = missing_lookup_param(req.query);
  // The Origin must match exactly. The Referer needs the slash after the origin, or a longer port
  // or host that merely begins with the same text would pass.
  if (missing.empty() && (req.origin_header != origin_ || req.referer_header.rfind(origin_ + "/", 0) != 0))
    missing = "Origin/Referer of the site";
  if (!missing.empty()) {
    // The client sees just an empty answer, so the reason goes to the server's log.
    std::cerr << "devserver: tiktok room lookup refused: no " << missing << "\n";
    HttpResp empty;
    return empty;
  }
  std::string user = query_param(req.query, "uniqueId");
  std::lock_guard lock(mu_);
  if (!valid_name(user) || !known_user(user))
    return tiktok_json({{"statusCode", 19881007}, {"message", "user_not_found"}, {"data", json::object()}});
  // TikTok hands a visitor its ttwid cookie with the first answer; the push channel wants it back.
  std::string ttwid = random_token(24);
  // The cookie is remembered for a known user who is offline as well, since cookie_known() asks
  // whether it was issued and not for whom.
  issued_cookies_.push_back(ttwid);
  if (issued_cookies_.size() > kIssuedCookies) issued_cookies_.pop_front();
  // The answer for a user who has never streamed: no room id, and 4 for ended. A finished stream
  // keeps its last room id below but also reports 4.
  json u = {{"uniqueId", user}, {"nickname", user}, {"roomId", ""}, {"status", 4}};
  json room = json::object();
  if (auto it = streams_.find(user); it != streams_.end()) {
    const Stream& s = it->second;
    u["roomId"] = std::to_string(s.room_id);
    u["status"] = s.live ? s.status : 4;
    room = {{"title", s.title},
            {"startTime", s.started_at},
            {"status", s.live ? s.status : 4},
            {"liveRoomStats", {{"userCount", s.viewers}}}};
  }
  HttpResp r = tiktok_json({{"statusCode", 0}, {"message", ""}, {"data", {{"user", u}, {"liveRoom", room}}}});
  r.headers.emplace_back("Set-Cookie", "ttwid=" + ttwid + "; Path=/; Max-Age=31536000; Secure; HttpOnly; SameSite=None");
  return r;
}

namespace {
// The value of cookie `name` in a Cookie header ("a=1; ttwid=X; b=2"), or empty.
std::string cookie_value(std::string_view header, std::string_view name) {
  // Takes one pair off the front per round. For "a=1; ttwid=X" the first pair is "a=1" and the
  // rest " ttwid=X", whose leading space is removed before the comparison.
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The size test makes the read at name.size() valid, and the "=" there keeps "ttwid2=Y" from
    // matching "ttwid".
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
  }
  return "";
}
}  // namespace

// Goes on past a ttwid that was not issued, so one known value among several is enough;
// cookie_value() in contrast takes the first. It reads issued_cookies_, and accept_push() calls it
// with mu_ held.
bool StandIn::cookie_known(std::string_view header) {
  // "a=1; ttwid=X; b=2"
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.rfind("ttwid=", 0) != 0) continue;
    std::string_view value = pair.substr(6);
    if (std::find(issued_cookies_.begin(), issued_cookies_.end(), value) != issued_cookies_.end()) return true;
  }
  return false;
}

HttpResp StandIn::picture(const std::string& rest) {
  // "gifts/<id>.png" of a catalogue gift, or "avatars/<id>.png" of any viewer id.
  auto slash = rest.find('/');
  std::string kind = rest.substr(0, slash == std::string::npos ? 0 : slash);
  std::string file = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // More than 4 characters leaves at least one for the id, and at most 24 leaves up to 20 digits.
  bool png = file.size() > 4 && file.size() <= 24 && file.compare(file.size() - 4, 4, ".png") == 0;
  std::string id = png ? file.substr(0, file.size() - 4) : "";
  bool digits = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Gift ids are compared as text, so "05655" is not 5655. For avatars the digits are enough,
  // because viewer ids are made from names and no list of them is kept.
  bool known = kind == "avatars" || std::any_of(gift_catalogue().begin(), gift_catalogue().end(),
                                                [&](const GiftInfo& g) { return std::to_string(g.id) == id; });
  bool missing = false;
  {
    // The lock covers just the flag; the picture is generated after it is released, so drawing
    // does not hold up the other routes.
    std::lock_guard lock(mu_);
    missing = pictures_missing_;
  }
  if (missing || !digits || (kind != "gifts" && kind != "avatars") || !known)
    return fail_resp(404, "NOT_FOUND", "no such picture");
  HttpResp r;
  r.content_type = "image/png";
  // The kind is part of the seed text, so a gift and a viewer with the same id are drawn from
  // different seeds.
  r.body = generated_png(kind + ":" + id, kind == "gifts" ? 96 : 64, kind == "gifts" ? 96 : 64);
  r.headers.emplace_back("Cache-Control", "public, max-age=86400");
  return r;
}

// The first 28 hex digits of a SHA-256 over the secret and the address. gift_list() recomputes it,
// so both sides must feed in exactly the same text.
std::string StandIn::signature_of(const std::string& unsigned_url) const {
  return sha256_hex(sign_secret_ + "|" + unsigned_url).substr(0, 28);
}

// One body for both signing services. `backup` selects the counter, the failure mode and the gate:
// the backup asks for the API key, the main one takes from the daily quota. Calls are counted
// before any refusal, so the counters in the state include failed ones.
HttpResp StandIn::sign_url(const HttpReq& req, bool backup) {
  std::string url = query_param(req.query, "url");
  std::lock_guard lock(mu_);
  ++(backup ? euler_calls_ : sign_calls_);
  if (auto refused = route_refusal(backup ? euler_mode_ : sign_mode_)) return *refused;
  if (backup) {
    const std::string& key = req.api_key_header;
    if (key.size() != euler_key_.size() || CRYPTO_memcmp(key.data(), euler_key_.data(), key.size()) != 0)
      return tiktok_json({{"code", 401}, {"message", "Invalid or missing API key"}}, 401);
  } else {
    if (sign_quota_ <= 0) return tiktok_json({{"code", 429}, {"message", "Daily sign quota reached"}}, 429);
    --sign_quota_;
  }
  // Only TikTok's own addresses are signed; here, those of the stand-in's webcast origin.
  const std::string prefix = origin_ + "/webcast/";
  // A fragment is refused because the parameters appended below would land behind the "#" and not
  // in the query.
  if (url.rfind(prefix, 0) != 0 || url.find('#') != std::string::npos)
    return tiktok_json({{"code", 400}, {"message", "url: a TikTok webcast address"}}, 400);
  // The token goes in before signing and so is covered by the signature: "...?aid=1" becomes
  // "...?aid=1&msToken=T", and that text is signed. As base has a "?" by now, X-Bogus can be
  // joined with "&".
  std::string base = url + (url.find('?') == std::string::npos ? "?" : "&") + "msToken=" + random_token(16);
  std::string signed_url = base + "&X-Bogus=" + signature_of(base);
  HttpResp r = tiktok_json({{"code", 200}, {"response", {{"signedUrl", signed_url}, {"userAgent", req.user_agent}}}});
  r.headers.emplace_back("x-set-tt-cookie", "ttwid=" + random_token(24) + "; tt-target-idc=useast5");
  return r;
}

HttpResp StandIn::gift_list(const HttpReq& req) {
  // TikTok answers an unsigned (or wrongly signed) webcast request with an empty body.
  const std::string mark = "&X-Bogus=";
  // The last mark splits the query into the signed part and the signature. The signature must
  // therefore be the final parameter, and a change in the order or encoding of what precedes it
  // makes the check fail.
  auto at = req.query.rfind(mark);
  if (at == std::string::npos ||
      req.query.substr(at + mark.size()) != signature_of(origin_ + req.path + "?" + req.query.substr(0, at))) {
    std::cerr << "devserver: tiktok gift list refused: not signed\n";
    HttpResp empty;
    empty.body = "";
    return empty;
  }
  json gifts = json::array();
  for (const auto& g : gift_catalogue()) {
    // The id, price, combo flag and type come from the same catalogue as the gift messages, so a
    // client can match a pushed gift with this list.
    gifts.push_back({{"id", g.id},
                     {"name", g.name},
                     {"diamond_count", g.diamonds},
                     {"combo", g.combo},
                     {"type", g.combo ? 1 : 2},
                     {"image", {{"url_list", {gift_picture_url(origin_, g.id)}}}}});
  }
  return tiktok_json({{"status_code", 0}, {"data", {{"gifts", gifts}, {"region", "TH"}}}});
}

// Turns a mode chosen by the "sign" verb into a broken answer; with "ok" the result is empty and
// the route goes on. "garbage" leaves the status alone, so that failure shows in the content type
// and body.
std::optional<HttpResp> StandIn::route_refusal(const std::string& mode) {
  if (mode == "down") return tiktok_json({{"error", "service unavailable"}}, 503);
  if (mode == "garbage") {
    HttpResp r;
    r.content_type = "text/html";
    r.body = "<html><body>Bad gateway</body></html>";
    return r;
  }
  return std::nullopt;
}

HttpResp StandIn::sign_fetch(const HttpReq& req) {
  std::lock_guard lock(mu_);
  // The order matters: the call is counted first, then a broken mode answers without touching the
  // quota, and the quota is spent before the room is looked at.
  ++sign_calls_;
  if (auto refused = route_refusal(sign_mode_)) return *refused;
  if (sign_quota_ <= 0) return tiktok_json({{"code", 429}, {"message", "Daily sign quota reached"}}, 429);
  --sign_quota_;
  std::string room = query_param(req.query, "room_id");
  std::string user = query_param(req.query, "unique_id");
  Stream* s = find_live(user);
  // The room must be the one this user is live in now. A restarted stream has a new id, so an
  // address kept from the earlier one ends here.
  if (!s || std::to_string(s->room_id) != room) return tiktok_json({{"code", 404}, {"message", "room ended"}}, 404);
  std::string push = "wss://" + origin_.substr(origin_.find("://") + 3) + kPushPath;
  HttpResp r;
  r.content_type = "application/x-protobuf";
  // No messages go into the fetch result; accept_push() sends the recent ones when the socket
  // opens.
  r.body = build_fetch_result(push, s->room_id, {});
  return r;
}

// As the public route answers: the key in "x-api-key" (or "apiKey"); the current form wants
// the client's name and User-Agent; the older form takes room_id or unique_id, never both.
// The signed address comes with the cookies its push socket must present.
HttpResp StandIn::euler(const HttpReq& req, const std::string& path_room, bool current_form) {
  std::lock_guard lock(mu_);
  ++euler_calls_;
  if (auto refused = route_refusal(euler_mode_)) return *refused;
  std::string key = req.api_key_header.empty() ? query_param(req.query, "apiKey") : req.api_key_header;
  // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides; its running time does not depend on where they differ.
  if (key.size() != euler_key_.size() || CRYPTO_memcmp(key.data(), euler_key_.data(), key.size()) != 0)
    return tiktok_json({{"code", 401}, {"message", "Invalid or missing API key"}}, 401);
  Stream* s = nullptr;
  if (current_form) {
    if (query_param(req.query, "client").empty() || query_param(req.query, "user_agent").empty())
      return tiktok_json({{"code", 400}, {"message", "client and user_agent are required"}}, 400);
    for (auto& [name, st] : streams_)
      if (st.live && std::to_string(st.room_id) == path_room) s = &st;
  } else {
    std::string room = query_param(req.query, "room_id");
    std::string user = query_param(req.query, "unique_id");
    // Equal emptiness means both or neither were given, and either case is refused.
    if (room.empty() == user.empty())
      return tiktok_json({{"code", 400}, {"message", "Provide either room_id or unique_id, not both"}}, 400);
    if (!user.empty()) s = find_live(user);
    for (auto& [name, st] : streams_)
      if (!room.empty() && st.live && std::to_string(st.room_id) == room) s = &st;
  }
  if (!s) return tiktok_json({{"code", 404}, {"message", "room ended"}}, 404);
  // The pair binds the address to its cookie: wrss travels in the route parameters, ttwid in the
  // header, and accept_push() demands that they come back together.
  std::string wrss = random_token(12), ttwid = random_token(24);
  euler_cookies_.emplace_back(wrss, ttwid);
  if (euler_cookies_.size() > kIssuedCookies) euler_cookies_.pop_front();
  std::string push = "wss://" + origin_.substr(origin_.find("://") + 3) + kPushPath;
  HttpResp r;
  r.content_type = "application/x-protobuf";
  r.body = build_fetch_result(push, s->room_id, {}, {{"wrss", wrss}});
  r.headers.emplace_back("x-set-tt-cookie", "ttwid=" + ttwid + "; tt-target-idc=useast5");
  return r;
}

// Decides under mu_ whether the socket may open, then starts the session or writes the refusal
// after the lock is released. `stream` is moved from at the one place where a session is made, so
// it is still usable when none was.
void StandIn::accept_push(beast::ssl_stream<beast::tcp_stream> stream, http::request<http::string_body> req) {
  std::string target(req.target());
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  std::string room = query_param(query, "room_id");
  bool gzip = query_param(query, "compress") == "gzip";
  std::shared_ptr<PushSession> session;
  std::vector<std::string> first;
  bool cookie_ok = true;
  std::string missing = missing_push_param(query);
  if (!missing.empty()) std::cerr << "devserver: tiktok push socket refused: no " << missing << "\n";
  {
    std::lock_guard lock(mu_);
    std::string wrss = query_param(query, "wrss");
    auto signed_by_euler = std::find_if(euler_cookies_.begin(), euler_cookies_.end(),
                                        [&](const auto& e) { return !wrss.empty() && e.first == wrss; });
    // An address from the backup service needs the very ttwid issued with its wrss, even when the
    // cookie check is switched off. Any other address needs some ttwid from a room lookup, unless
    // the check is off.
    if (signed_by_euler != euler_cookies_.end())
      cookie_ok = cookie_value(std::string_view(req[http::field::cookie]), "ttwid") == signed_by_euler->second;
    else
      cookie_ok = !cookie_check_ || cookie_known(std::string_view(req[http::field::cookie]));
    for (auto& [name, s] : streams_) {
      // With a bad cookie or a missing parameter the loop ends at once and session stays null,
      // which leads to the refusal below.
      if (!cookie_ok || !missing.empty()) break;
      if (!s.live || std::to_string(s.room_id) != room) continue;
      session = std::make_shared<PushSession>(std::move(stream), *this, name, static_cast<uint64_t>(s.room_id), gzip);
      // The session is listed and the history copied under one lock, so a message is either in the
      // copy or reaches the session through emit(). The list is of weak pointers; the local
      // `session` keeps the object alive until start().
      s.sessions.push_back(session);
      // A reconnecting client gets the recent messages again, with the same ids.
      if (!s.history.empty())
        first.push_back(build_push_frame({s.history.begin(), s.history.end()}, static_cast<uint64_t>(next_msg_id_++),
                                         gzip, 10000));
      break;
    }
  }
  if (!session) {
    // No live room with that id (or no visitor cookie, or not the web client's parameters): a
    // plain HTTP refusal, as TikTok gives for a stale address.
    auto res = std::make_shared<http::response<http::string_body>>(
        !missing.empty() ? http::status::bad_request : cookie_ok ? http::status::not_found : http::status::forbidden,
        req.version());
    res->set(http::field::content_type, "application/json");
    // Same precedence as the status: missing parameters give 400, then a wrong cookie 403, and 404
    // is left for a room that is not live.
    res->body() = !missing.empty() ? R"({"message":"bad request"})"
                  : cookie_ok      ? R"({"message":"room not live"})"
                                   : R"({"message":"missing ttwid cookie"})";
    if (!cookie_ok) std::cerr << "devserver: tiktok push socket refused: not the ttwid cookie it was signed for\n";
    res->prepare_payload();
    res->keep_alive(false);
    // async_write returns before the bytes are out and does not copy the response, so stream and
    // response are both held by the handler until the write is done. The socket is then closed, in
    // step with keep_alive(false).
    auto s = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(stream));
    http::async_write(*s, *res, [s, res](beast::error_code, size_t) { beast::get_lowest_layer(*s).close(); });
    return;
  }
  std::cerr << "devserver: tiktok push socket opened for room " << room << "\n";
  session->start(std::move(req), std::move(first));
}

// Also clears out entries whose session is already gone. While a session is being destroyed its
// weak pointer no longer locks, so comparing addresses alone would miss it.
void StandIn::session_closed(const std::string& user, PushSession* closed) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(user);
  if (it == streams_.end()) return;
  auto& v = it->second.sessions;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [closed](const std::weak_ptr<PushSession>& w) {
                           auto p = w.lock();
                           return !p || p.get() == closed;
                         }),
          v.end());
}

std::vector<std::string> StandIn::live_names() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, s] : streams_)
    if (s.live) out.push_back(name);
  // Sorted so that the result does not depend on the order in which streams_ is walked.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the events into messages, records them and sends them to the open sessions; returns how
// many messages were made. On a bad event it returns 0 with `error` set, and nothing is recorded
// or sent. Callers hold mu_, as this changes the history, the like total and the id counter.
size_t StandIn::emit(Stream& s, const std::vector<json>& events, std::string* error) {
  std::vector<std::string> msgs;
  // The context points at the live counters, so build_messages() advances them itself once the
  // whole batch is good.
  ScriptContext ctx{s.room_id, &next_msg_id_, &s.total_likes, origin_};
  if (!build_messages(events, ctx, &msgs, error)) return 0;
  if (msgs.empty()) return 0;
  for (const auto& m : msgs) {
    // Stored one message at a time and not as frames, because a later socket may want the other
    // encoding and gets them in a frame with a new log id.
    s.history.push_back(m);
    if (s.history.size() > kHistory) s.history.pop_front();
  }
  // Drawn from the same counter as the message ids, so a log id does not repeat one of them.
  uint64_t log_id = static_cast<uint64_t>(next_msg_id_++);
  std::string plain, packed;
  for (auto& w : s.sessions) {
    auto p = w.lock();
    if (!p) continue;
    std::string& f = p->gzip() ? packed : plain;
    // Made when the first session with that encoding turns up and then shared, so a batch is
    // serialised at most twice however many sockets are open.
    if (f.empty()) f = build_push_frame(msgs, log_id, p->gzip(), 10000);
    p->send(f);
  }
  return msgs.size();
}

// Runs one admin verb and maps its outcome to HTTP: ApiError carries its own status, and a field
// of the wrong type, which the JSON library reports by throwing, becomes a 400. The body must be
// an object even for verbs without options, which send {}.
HttpResp StandIn::admin(const HttpReq& req, const std::string& verb) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return fail_resp(400, "BAD_JSON", "a JSON object");
  try {
    json out;
    if (verb == "start") out = start_stream(body);
    else if (verb == "end") out = end_stream(body);
    else if (verb == "push") out = push_events(body);
    else if (verb == "drop") out = drop_sockets(body);
    else if (verb == "sign") out = set_sign(body);
    else if (verb == "stall") out = stall_sockets(body);
    else if (verb == "cookies") out = set_cookies(body);
    else if (verb == "pictures") out = set_pictures(body);
    else if (verb == "generate") out = generate(body);
    else if (verb == "state") out = state_json();
    else return fail_resp(404, "NOT_FOUND", "unknown admin verb");
    // Works because the verbs return JSON objects; one that returned an array would throw here.
    out["success"] = true;
    return json_resp(out);
  } catch (const ApiError& e) {
    return fail_resp(e.status, e.code, e.message);
  } catch (const json::exception& e) {
    return fail_resp(400, "BAD_REQUEST", e.what());
  }
}

json StandIn::start_stream(const json& body) {
  std::string user = need_user(body);
  std::lock_guard lock(mu_);
  Stream& s = streams_[user];
  // Starting a user who is already live changes nothing: the running room is returned and the new
  // title, viewers and status are ignored.
  if (s.live) return {{"roomId", std::to_string(s.room_id)}, {"already", true}};
  s.user = user;
  // A fresh id for each start, so signed addresses from the previous stream no longer find a live
  // room.
  s.room_id = next_room_++;
  s.live = true;
  s.ended = false;
  s.title = body.value("title", "Stand-in LIVE of " + user);
  s.started_at = now_seconds();
  s.viewers = body.value("viewers", int64_t{12});
  s.status = body.value("status", int64_t{2});
  if (s.status <= 0 || s.status == 4) refuse(400, "BAD_REQUEST", "status: what a live room reports (not 4, ended)");
  s.total_likes = 0;
  // Otherwise a client of the new stream would be sent the old one's messages, its end message
  // among them.
  s.history.clear();
  std::cerr << "devserver: tiktok stream started for " << user << " (room " << s.room_id << ")\n";
  return {{"roomId", std::to_string(s.room_id)}};
}

// Sends the end message first, then marks the stream as over. From that point find_live() no
// longer returns it, so new fetches, sockets and pushes are refused.
json StandIn::end_stream(const json& body) {
  std::string user = need_user(body);
  std::lock_guard lock(mu_);
  Stream* s = find_live(user);
  if (!s) refuse(404, "NOT_LIVE", "no live stand-in stream for " + user);
  std::string error;
  emit(*s, {json{{"type", "end"}}}, &error);
  s->live = false;
  s->ended = true;
  // TikTok closes the push channel shortly after the end message; so does the stand-in.
  for (auto& w : s->sessions) {
    if (auto p = w.lock()) {
      // The 300 ms give the end frame time to leave before the connection is cut. The handler
      // holds the timer and the session, since nothing else is sure to keep them until it fires.
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(300));
      timer->async_wait([timer, p](boost::system::error_code) { p->drop(); });
    }
  }
  return json::object();
}

// Takes raw bytes, a list of events or a single one, looked for in that order. Raw bytes go
// straight to the open sockets: they are not parsed, get no message id and are not kept in the
// history, so a socket that connects later does not see them.
json StandIn::push_events(const json& body) {
  std::string user = need_user(body);
  std::lock_guard lock(mu_);
  Stream* s = find_live(user);
  if (!s) refuse(404, "NOT_LIVE", "no live stand-in stream for " + user);
  if (body.contains("rawHex")) {
    // Bytes sent as they are, for clients facing broken or hostile frames.
    std::string hex_text = body["rawHex"].get<std::string>();
    // The limit is 8388608 hex digits, which is 4 MiB of bytes.
    if (hex_text.size() % 2 || hex_text.size() > 8u << 20) refuse(400, "BAD_REQUEST", "rawHex: even-length hex");
    std::string bytes;
    for (size_t i = 0; i < hex_text.size(); i += 2) {
      int v = 0;
      for (size_t k = 0; k < 2; ++k) {
        char c = hex_text[i + k];
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                             : -1;
        if (d < 0) refuse(400, "BAD_REQUEST", "rawHex: even-length hex");
        // Two digits make a byte, the high one first: "1f" gives 1 and then 1 * 16 + 15 = 31.
        v = v * 16 + d;
      }
      bytes += static_cast<char>(v);
    }
    size_t n = 0;
    for (auto& w : s->sessions)
      if (auto p = w.lock()) p->send(bytes), ++n;
    return {{"sockets", n}};
  }
  std::vector<json> events;
  if (body.contains("events") && body["events"].is_array()) {
    for (const auto& e : body["events"]) events.push_back(e);
  } else if (body.contains("event")) {
    events.push_back(body["event"]);
  }
  if (events.empty() || events.size() > kEventsPerCall) refuse(400, "BAD_REQUEST", "event or events (1-20000)");
  std::string error;
  size_t n = emit(*s, events, &error);
  // Nothing has gone out in this case, since a batch is built completely before it is sent.
  if (!error.empty()) refuse(400, "BAD_EVENT", error);
  // Runs after emit() has accepted the batch, so each element is known to be an object with a text
  // "type". A pushed end event makes the stream not live, but the timed cut of the sockets belongs
  // to end_stream().
  if (std::any_of(events.begin(), events.end(), [](const json& e) { return e.value("type", "") == "end"; }))
    s->live = false, s->ended = true;
  return {{"messages", n}};
}

// Takes strong pointers under the lock and returns them, so drop() and stall() are called without
// mu_ and the sessions cannot vanish in between. An unknown user gives an empty list, and the
// verbs then report 0. Sockets of an ended stream are included.
std::vector<std::shared_ptr<PushSession>> StandIn::sessions_of(const std::string& user) {
  std::vector<std::shared_ptr<PushSession>> out;
  std::lock_guard lock(mu_);
  if (auto it = streams_.find(user); it != streams_.end())
    for (auto& w : it->second.sessions)
      if (auto p = w.lock()) out.push_back(p);
  return out;
}

json StandIn::drop_sockets(const json& body) {
  auto victims = sessions_of(need_user(body));
  for (auto& p : victims) p->drop();
  return {{"dropped", victims.size()}};
}

json StandIn::stall_sockets(const json& body) {
  auto victims = sessions_of(need_user(body));
  for (auto& p : victims) p->stall();
  return {{"stalled", victims.size()}};
}

// Without "check" this just reports the current setting and the number of remembered cookies. The
// setting does not affect sockets signed by the backup service.
json StandIn::set_cookies(const json& body) {
  std::lock_guard lock(mu_);
  if (body.contains("check")) {
    if (!body["check"].is_boolean()) refuse(400, "BAD_REQUEST", "check: true or false");
    cookie_check_ = body["check"].get<bool>();
  }
  return {{"check", cookie_check_}, {"issued", issued_cookies_.size()}};
}

json StandIn::set_pictures(const json& body) {
  std::lock_guard lock(mu_);
  if (body.contains("mode")) {
    // A mode that is not a string compares unequal to both words and is refused here as well.
    if (body["mode"] != "ok" && body["mode"] != "missing") refuse(400, "BAD_REQUEST", "mode: ok or missing");
    pictures_missing_ = body["mode"] == "missing";
  }
  return {{"mode", pictures_missing_ ? "missing" : "ok"}};
}

json StandIn::set_sign(const json& body) {
  static const std::vector<std::string> modes = {"ok", "down", "garbage"};
  std::lock_guard lock(mu_);
  // A key that is absent leaves its mode as it was, so the two services can be broken
  // independently.
  auto mode_of = [&](const char* key, std::string& out) {
    if (!body.contains(key)) return;
    std::string m = body[key];
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) refuse(400, "BAD_REQUEST", "mode: ok, down or garbage");
    out = m;
  };
  mode_of("sign", sign_mode_);
  mode_of("euler", euler_mode_);
  // A negative quota is stored as 0, and from 0 on the main signing routes answer 429.
  if (body.contains("quota")) sign_quota_ = std::max<int64_t>(0, body["quota"].get<int64_t>());
  return state_json();
}

json StandIn::state_json() {
  json streams = json::array();
  for (const auto& [name, s] : streams_) {
    size_t sockets = 0;
    // An expired pointer is a session that is gone but not yet removed from the list, so it is not
    // counted.
    for (const auto& w : s.sessions) sockets += w.expired() ? 0 : 1;
    streams.push_back({{"user", name}, {"roomId", std::to_string(s.room_id)}, {"live", s.live},
                       {"sockets", sockets}, {"likes", s.total_likes}});
  }
  return {{"sign", sign_mode_}, {"euler", euler_mode_}, {"quota", sign_quota_}, {"cookieCheck", cookie_check_},
          {"signCalls", sign_calls_}, {"eulerCalls", euler_calls_}, {"streams", streams}};
}

// Starts a steady flow of events for a user, or stops it when the rate is 0 or less. An earlier
// generator of the same user is stopped first, so two do not add up.
json StandIn::generate(const json& body) {
  std::string user = need_user(body);
  double rate = body.value("rate", 0.0);
  int64_t count = body.value("count", int64_t{0});
  std::lock_guard lock(mu_);
  for (auto& g : generators_)
    if (g->user == user) g->left = 0;
  // Removes finished and just stopped generators from the list. A tick still pending has its own
  // pointer, finds `left` at 0 and ends without sending.
  generators_.erase(std::remove_if(generators_.begin(), generators_.end(), [](auto& g) { return g->left <= 0; }),
                    generators_.end());
  if (rate <= 0) return {{"stopped", true}};
  if (!find_live(user)) refuse(404, "NOT_LIVE", "no live stand-in stream for " + user);
  if (rate > 200000) refuse(400, "BAD_REQUEST", "rate: at most 200000 events/s");
  auto g = std::make_shared<Generator>(io_);
  g->user = user;
  g->rate = rate;
  // Without a count the generator gets the largest 64-bit number, which in practice means until it
  // is stopped or the stream ends.
  g->left = count > 0 ? count : INT64_MAX;
  g->last = std::chrono::steady_clock::now();
  generators_.push_back(g);
  run_generator(g);
  return {{"rate", rate}};
}

// Every 10 ms, the events owed at this rate: a like, a chat, a join and a gift in turn.
void StandIn::run_generator(std::shared_ptr<Generator> g) {
  // Arms a single tick, and the handler arms the next one, so ticks of one generator do not
  // overlap. The handler keeps g alive but holds `this` as a bare pointer, so the StandIn has to
  // outlive pending ticks.
  g->timer.expires_after(std::chrono::milliseconds(10));
  g->timer.async_wait([this, g](boost::system::error_code ec) {
    if (ec || g->left <= 0) return;
    auto now = std::chrono::steady_clock::now();
    // Uses the time really elapsed, so a late tick makes up for what it missed. At 250 events per
    // second 10 ms owe 2.5: two are sent, 0.5 is carried over, and the next tick sends three.
    g->owed += g->rate * std::chrono::duration<double>(now - g->last).count();
    g->last = now;
    // Capped by what is left, so a count is met exactly: with 3 left and 20 owed, 3 are sent. The
    // cast drops the fraction, which stays in `owed`.
    auto n = static_cast<int64_t>(std::min<double>(g->owed, static_cast<double>(g->left.load())));
    g->owed -= static_cast<double>(n);
    std::vector<json> events;
    for (int64_t i = 0; i < n; ++i, ++g->counter) {
      // Five hundred names in rotation. As 500 is a multiple of 4, a name keeps to one kind of
      // event: gen_0 sends likes, gen_1 chats.
      std::string who = "gen_" + std::to_string(g->counter % 500);
      switch (g->counter % 4) {
        case 0: events.push_back({{"type", "like"}, {"user", who}, {"count", 3}}); break;
        case 1: events.push_back({{"type", "chat"}, {"user", who}, {"comment", "hello " + std::to_string(g->counter)}}); break;
        case 2: events.push_back({{"type", "join"}, {"user", who}}); break;
        default: events.push_back({{"type", "gift"}, {"user", who}, {"giftId", 5655}, {"repeat", 1}, {"end", true}}); break;
      }
    }
    {
      // The events are built before the lock is taken, so it is held just for the lookup and the
      // sending. If the stream has ended the handler returns without arming another tick.
      std::lock_guard lock(mu_);
      Stream* s = find_live(g->user);
      if (!s) return;
      std::string error;
      if (!events.empty()) emit(*s, events, &error);
    }
    // If generate() set `left` to 0 during this tick, the subtraction takes it below zero, which
    // is why the tests compare with <= 0 and > 0 and not with equality.
    g->left -= n;
    if (g->left > 0) run_generator(g);
  });
}

}  // namespace tvx::dev::tiktok
