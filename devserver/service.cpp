/*
 * Answers HTTP requests for accounts, the game catalog, heartbeats and LIVE tracking, with an SQL
 * database behind it. A request enters at handle, which offers it to the optional components, then
 * sends it to api or to a file route; api parses the JSON body and route_post picks the handler.
 * Handlers report errors by calling refuse, and handle turns the ApiError into a JSON failure.
 * Heartbeats collect play time and LIVE figures in memory under beat_mu_, and flush later writes
 * them to the database, so recent figures exist in memory alone until it runs.
 */
#include "devserver/service.h"
#include "devserver/client_profile.h"
#include "devserver/tiktok/stand_in.h"
#include "devserver/speech/stand_in.h"

#include <sodium.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>

#include "devserver/art.h"
#include "devserver/rules.h"
#include "devserver/service_util.h"
#include "devserver/util.h"
#include "core/json_depth.h"

namespace tvx::dev {
namespace fs = std::filesystem;

// A missing key and an explicit null both give nullopt, while a wrong type or a value over
// max_bytes is refused with 400. The limit counts bytes, not characters, and an empty string
// counts as present. The body must already be known to be a JSON object.
std::optional<std::string> opt_str(const json& body, const char* key, size_t max_bytes) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string() || it->get_ref<const std::string&>().size() > max_bytes)
    refuse(400, "BAD_REQUEST", kBadRequest);
  return it->get<std::string>();
}

// Builds on opt_str and turns an absent value into the same 400. An empty string still passes, so
// callers that need content test for it themselves, as login does.
std::string req_str(const json& body, const char* key, size_t max_bytes) {
  auto v = opt_str(body, key, max_bytes);
  if (!v) refuse(400, "BAD_REQUEST", kBadRequest);
  return *v;
}

// Invalid UTF-8 in a string is replaced while dumping; the default handler would throw and turn
// the whole answer into a 500. The no-store header keeps account data and session tokens out of
// HTTP caches.
HttpResp json_resp(const json& value, unsigned status) {
  HttpResp r;
  r.status = status;
  r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// Errors share one shape: clients can branch on code, while message is the text for people.
HttpResp fail_resp(unsigned status, const std::string& code, const std::string& message) {
  return json_resp(json{{"success", false}, {"code", code}, {"message", message}}, status);
}

// Returns the first match, comparing decoded names. With "a=1&b=2" and key "b", the first part is
// "a=1" (0 to 3), pos becomes 4, and the part "b=2" gives "2". A name without "=" gives an empty
// string, the same as a missing name, so callers can't tell the two apart.
std::string query_param(const std::string& query, const std::string& key) {
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string part = query.substr(pos, amp - pos);
    size_t eq = part.find('=');
    if (percent_decode(part.substr(0, eq)) == key)
      return eq == std::string::npos ? "" : percent_decode(part.substr(eq + 1));
    // After the last part amp equals the query size, so pos moves one past it and the loop ends.
    pos = amp + 1;
  }
  return {};
}

Service::Service(fs::path data_dir, Db& db, SigningKey key, std::string launch_key,
                 std::string origin)
    : data_(std::move(data_dir)),
      db_(db),
      key_(std::move(key)),
      launch_key_(std::move(launch_key)),
      origin_(std::move(origin)) {
  // Read from the member key_, because the parameter key has already been moved from. The text is
  // kept since games_json puts it into every game record.
  pubkey_b64_ = key_.public_key_base64();
}

// Takes full paths, while route_post sees the same names with "/api/tvx/" cut off. Login checks a
// password hash, and register and reset create one; a new endpoint that does such slow work has to
// be added to this list.
bool Service::hashes_password(std::string_view path) {
  return path == "/api/tvx/login" || path == "/api/tvx/register" || path == "/api/tvx/reset" ||
         path == "/api/tvx/account/update";
}

// Gives the largest body, in bytes, for a path. The presets limit leaves 16 KiB on top of the
// preset data for the JSON around it, and paths not named here get 64 KiB, so an endpoint with
// larger input needs its own line.
uint64_t Service::body_limit(std::string_view path) {
  if (path == "/api/tvx/account/avatar") return kAvatarMax;
  if (path == "/api/tvx/presets/save") return kPresetDataMax + 16 * 1024;
  if (path.rfind(tiktok::kAdminPrefix, 0) == 0) return 16u << 20;  // event scripts, raw frames
  return 64 * 1024;
}

// Lets an avatar upload be turned down from its headers, before the body is dealt with. This works
// for that path because its session and hwid come as headers; the JSON endpoints carry theirs
// inside the body. Nullopt means go on.
std::optional<HttpResp> Service::before_body(const HttpReq& head) {
  if (head.method != "POST" || head.path != "/api/tvx/account/avatar") return std::nullopt;
  try {
    authenticate(head.session_header, head.hwid_header);
  } catch (const ApiError& e) {
    return fail_resp(e.status, e.code, e.message);
  }
  return std::nullopt;
}

// Routes by path prefix, and the order matters: the first branch that matches answers. Exceptions
// end here: an ApiError keeps its own status and code, while other standard exceptions are logged
// with their text and answered with a plain 500 that doesn't reveal it.
HttpResp Service::handle(const HttpReq& req) {
  try {
    const std::string& p = req.path;
    // Each component is optional and may decline by returning an empty result, in which case the
    // request goes on to the next one and then to the built-in routes.
    if (tiktok_)
      if (auto r = tiktok_->handle(req, req.admin_header)) return std::move(*r);
    if (speech_)
      if (auto r = speech_->handle(req)) return std::move(*r);
    if (profile_)
      if (auto r = profile_->handle(req)) return std::move(*r);
    // Comes before the GET/HEAD test because api checks the method itself for each endpoint, and
    // most of them need POST.
    if (p.rfind("/api/", 0) == 0) return api(req, p.substr(5));
    if (req.method != "GET" && req.method != "HEAD")
      return fail_resp(405, "METHOD", "ไม่รองรับคำขอแบบนี้");
    if (p.rfind("/media/", 0) == 0 || p.rfind("/kx-media/", 0) == 0) return media(p);
    if (p.rfind("/discord/", 0) == 0) return discord_page(req, p.substr(9));
    // Splits the rest at the first two slashes. For "/releases/pong/1.2.0/a/b.zip" target is
    // "pong", the second part is "1.2.0" and the file is "a/b.zip", so the last part can still
    // contain slashes. A path with too few parts falls through to the 404 at the end.
    if (p.rfind("/releases/", 0) == 0) {
      std::string rest = p.substr(10);
      auto s1 = rest.find('/');
      if (s1 != std::string::npos) {
        std::string target = rest.substr(0, s1), tail = rest.substr(s1 + 1);
        if (tail == "latest.json") return release_manifest(target);
        auto s2 = tail.find('/');
        if (s2 != std::string::npos)
          return release_file(target, tail.substr(0, s2), tail.substr(s2 + 1));
      }
    }
    if (p == "/files/TORVEX/updater.json") return launcher_update(req);
    // Launcher files go through the same release_file as the games, under the reserved target
    // "@launcher". "/files/TORVEX/1.4.0/setup.exe" leaves "1.4.0/setup.exe" after the 14-character
    // prefix, which is then cut at its first slash.
    if (p.rfind("/files/TORVEX/", 0) == 0) {
      std::string tail = p.substr(14);
      auto s = tail.find('/');
      if (s != std::string::npos)
        return release_file("@launcher", tail.substr(0, s), tail.substr(s + 1));
    }
    if (p == "/" || p == "/health") return json_resp({{"success", true}, {"service", "torvex-devserver"}});
    return fail_resp(404, "NOT_FOUND", "ไม่พบสิ่งที่ขอ");
  } catch (const ApiError& e) {
    return fail_resp(e.status, e.code, e.message);
  } catch (const std::exception& e) {
    std::cerr << "devserver: internal error on " << req.path << ": " << e.what() << "\n";
    return fail_resp(500, "INTERNAL", "เซิร์ฟเวอร์ขัดข้อง — ลองใหม่อีกครั้ง");
  }
}

// Handles the endpoints that aren't POST with a JSON body first, then parses the body and hands it
// to route_post. Handlers return a plain object, and the success flag is added here in one place.
HttpResp Service::api(const HttpReq& req, const std::string& sub) {
  if (sub == "tvx/catalog") {
    if (req.method != "GET") return fail_resp(405, "METHOD", "ไม่รองรับคำขอแบบนี้");
    return json_resp({{"success", true},
                      {"games", games_json(std::nullopt)},
                      {"categories", categories_json()},
                      {"banners", banners_json()}});
  }
  // The prefix has 9 characters and the suffix 8, so 17 is the length with an empty id.
  // "kx/games/pong/gallery" has 21, which gives substr(9, 4), "pong". The size test also rejects
  // "kx/games/gallery": at 16 characters its prefix and suffix share a slash, and size - 17 would
  // wrap around.
  if (sub.rfind("kx/games/", 0) == 0 && sub.size() > 17 &&
      sub.compare(sub.size() - 8, 8, "/gallery") == 0) {
    if (req.method != "GET") return fail_resp(405, "METHOD", "ไม่รองรับคำขอแบบนี้");
    return gallery(sub.substr(9, sub.size() - 17));
  }
  // Branches off before the JSON parsing below and passes the request on whole, so this body
  // doesn't have to be JSON.
  if (sub == "tvx/account/avatar") {
    if (req.method != "POST") return fail_resp(405, "METHOD", "ไม่รองรับคำขอแบบนี้");
    return avatar_upload(req);
  }
  if (sub.rfind("tvx/", 0) != 0) return fail_resp(404, "NOT_FOUND", "ไม่พบสิ่งที่ขอ");
  if (req.method != "POST") return fail_resp(405, "METHOD", "ไม่รองรับคำขอแบบนี้");
  // Depth first: a deeply nested body would otherwise recurse in every copy of the value.
  json body = !tvx::json_depth_ok(req.body)
                  ? json(json::value_t::discarded)
                  : json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
  // Catches three cases at once: nesting that is too deep, text that doesn't parse, and valid JSON
  // that isn't an object. An empty body was read as "{}" and passes, so endpoints without
  // arguments can be called without one.
  if (body.is_discarded() || !body.is_object())
    return fail_resp(400, "BAD_JSON", "รูปแบบข้อมูลไม่ถูกต้อง");
  json answer = route_post(sub.substr(4), body, req);
  // A null answer is how route_post says it doesn't know the name. It must be tested before the
  // next assignment, because writing a key into a null value turns it into an object and the 404
  // would be lost.
  if (answer.is_null()) return fail_resp(404, "NOT_FOUND", "ไม่พบสิ่งที่ขอ");
  answer["success"] = true;
  return json_resp(answer);
}

// The endpoints above the set work without a session; those in the set get one checked before
// their branch runs. A new signed-in endpoint needs both an entry in the set and a branch below,
// or it ends in null and so in a 404.
json Service::route_post(const std::string& sub, json& body, const HttpReq& req) {
  if (sub == "login") return login(body, req.peer);
  if (sub == "register") return register_user(body);
  if (sub == "forgot") return forgot(body);
  if (sub == "reset") return reset(body);
  if (sub == "discord/start") return discord_start(body);
  if (sub == "discord/finish") return discord_finish(body);
  if (sub == "launch/verify") return launch_verify(body);
  static const std::set<std::string> authed = {
      "me", "library", "beat", "logout", "logout-all", "account/update", "account/tiktok",
      "account/roblox", "account/avatar/remove", "discord/link", "discord/unlink", "launch",
      "live/test-target", "stats", "presets/list", "presets/save", "presets/delete"};
  // Tested before the session, so an unknown name gives 404 even to a caller who isn't signed in.
  if (!authed.count(sub)) return nullptr;
  Auth a = auth_from_body(body);
  if (sub == "me") return {{"account", account_json(a.user_id)}};
  if (sub == "library")
    return {{"games", games_json(a.user_id)},
            {"categories", categories_json()},
            {"banners", banners_json()},
            {"account", account_json(a.user_id)}};
  if (sub == "beat") return beat(a, body);
  if (sub == "logout") {
    // Removes the calling session alone; the device row stays, so the machine still counts towards
    // the account's device limit.
    db_.exec("DELETE FROM sessions WHERE token_hash=?", {a.token_hash});
    return json::object();
  }
  if (sub == "logout-all") {
    // Ends the account's other sessions and keeps the caller's own, so this client stays signed
    // in.
    db_.exec("DELETE FROM sessions WHERE user_id=? AND token_hash<>?", {a.user_id, a.token_hash});
    return {{"account", account_json(a.user_id)}};
  }
  if (sub == "account/update") return account_update(a, body);
  if (sub == "account/tiktok") return account_tiktok(a, body);
  if (sub == "account/roblox") return account_roblox(a, body);
  if (sub == "account/avatar/remove") {
    auto row = db_.one("SELECT avatar_file FROM users WHERE id=?", {a.user_id});
    if (row && !row->is_null(0)) {
      // The error_code form doesn't throw, so a file that is already gone doesn't stop the column
      // from being cleared below.
      std::error_code ec;
      fs::remove(data_ / "avatars" / row->text(0), ec);
    }
    db_.exec("UPDATE users SET avatar_file=NULL WHERE id=?", {a.user_id});
    return {{"account", account_json(a.user_id)}};
  }
  if (sub == "discord/link") return discord_link(a);
  if (sub == "discord/unlink") return discord_unlink(a);
  if (sub == "launch") return launch(a, body);
  if (sub == "live/test-target") return test_target(a);
  if (sub == "stats") return stats(a, body);
  if (sub == "presets/list") return {{"presets", presets_list(a.user_id)}};
  if (sub == "presets/save") return presets_save(a, body);
  if (sub == "presets/delete") return presets_delete(a, body);
  return nullptr;
}

// ---- sessions -------------------------------------------------------------------------------

Service::Auth Service::auth_from_body(const json& body) {
  auto it = body.find("session");
  std::string token = it != body.end() && it->is_string() ? it->get<std::string>() : "";
  auto ht = body.find("hwid");
  std::string hwid = ht != body.end() && ht->is_string() ? ht->get<std::string>() : "";
  return authenticate(token, hwid);
}

// Looks the session up by the SHA-256 of its token, since the table holds hashes and not tokens.
// Refusals come in a fixed order: token shape, hwid shape, unknown session, ban, then wrong
// machine. A session is bound to the hwid it was made with, so the same token from another machine
// gets 401.
Service::Auth Service::authenticate(const std::string& token, const std::string& hwid) {
  if (token.empty() || token.size() > 256) refuse(401, "NO_SESSION", "กรุณาเข้าสู่ระบบ");
  if (!rules::hwid(hwid)) refuse(400, "BAD_REQUEST", "ข้อมูลเครื่องไม่ถูกต้อง");
  std::string th = sha256_hex(token);
  auto row = db_.one(
      "SELECT s.user_id, s.hwid, u.banned, u.ban_reason FROM sessions s JOIN users u ON "
      "u.id=s.user_id WHERE s.token_hash=?",
      {th});
  if (!row) refuse(401, "NO_SESSION", "เซสชันหมดอายุ — กรุณาเข้าสู่ระบบใหม่");
  if (row->i64(2)) {
    std::string reason = row->text(3);
    refuse(403, "BANNED",
           reason.empty() ? "บัญชีนี้ถูกระงับการใช้งาน" : "บัญชีนี้ถูกระงับการใช้งาน: " + reason);
  }
  if (row->text(1) != hwid)
    refuse(401, "HWID_MISMATCH", "เซสชันนี้เป็นของเครื่องอื่น — กรุณาเข้าสู่ระบบใหม่");
  return Auth{row->i64(0), th, hwid};
}

// A machine the account has used before passes even when the account is at its limit; a new one is
// refused once the count reaches max_devices. With a limit of 2 and two known devices, a third is
// turned down while the first two keep working.
void Service::check_device(int64_t user_id, const std::string& hwid) {
  auto known = db_.one("SELECT 1 FROM devices WHERE user_id=? AND hwid=?", {user_id, hwid});
  if (known) return;
  auto row = db_.one(
      "SELECT (SELECT COUNT(*) FROM devices WHERE user_id=?1), max_devices FROM users WHERE id=?1",
      {user_id});
  if (row && row->i64(0) >= row->i64(1))
    refuse(403, "DEVICE_LIMIT",
           "บัญชีนี้ผูกกับเครื่องครบ " + std::to_string(row->i64(1)) +
               " เครื่องแล้ว — ติดต่อแอดมินเพื่อย้ายเครื่อง");
}

// The token goes back to the caller and only its hash is stored, so it can't be read out again
// later. The device check runs in the same transaction as the two inserts, so the count it relies
// on and the row it allows belong together.
std::string Service::new_session(int64_t user_id, const std::string& hwid) {
  std::string token = random_token(32);
  int64_t now = now_seconds();
  db_.transaction([&] {
    check_device(user_id, hwid);
    // Signing in again from a known machine keeps its first_seen: the existing row wins and the
    // insert is ignored.
    db_.exec("INSERT OR IGNORE INTO devices(user_id,hwid,first_seen) VALUES(?,?,?)",
             {user_id, hwid, now});
    db_.exec("INSERT INTO sessions(token_hash,user_id,hwid,created_at,last_seen) VALUES(?,?,?,?,?)",
             {sha256_hex(token), user_id, hwid, now, now});
  });
  return token;
}

json Service::sign_in_answer(int64_t user_id, const std::string& hwid, bool created) {
  // Must come before account_json, which counts the device rows: a first sign-in from a new
  // machine is then already included in "devices".
  std::string token = new_session(user_id, hwid);
  json out = {{"account", account_json(user_id)}, {"session", token}};
  if (created) out["created"] = true;
  return out;
}

// ---- records --------------------------------------------------------------------------------

json Service::account_json(int64_t uid) {
  auto r = db_.one(
      "SELECT id, username, email, pw_hash IS NOT NULL, avatar_file, tiktok, tiktok_change_at, "
      "roblox, discord_id, discord_name, max_devices, created_at, "
      "(SELECT COUNT(*) FROM devices WHERE user_id=users.id) FROM users WHERE id=?",
      {uid});
  if (!r) refuse(401, "NO_SESSION", "กรุณาเข้าสู่ระบบ");
  int64_t now = now_seconds();
  json a;
  a["id"] = r->i64(0);
  a["username"] = r->text(1);
  a["email"] = r->text(2);
  a["hasPassword"] = r->i64(3) != 0;
  a["avatar"] = r->is_null(4) ? json(nullptr) : json(media_url("/media/avatars/" + r->text(4)));
  a["customAvatar"] = !r->is_null(4);
  a["tiktok"] = r->is_null(5) ? json(nullptr) : json(r->text(5));
  // Sent only while the time lies in the future; once it has passed, the client gets null.
  a["tiktokChangeAt"] =
      (!r->is_null(6) && r->i64(6) > now) ? json(iso_time(r->i64(6))) : json(nullptr);
  a["roblox"] = r->is_null(7) ? json(nullptr) : json(r->text(7));
  a["discord"] = r->is_null(8) ? json(nullptr)
                               : json{{"id", r->text(8)}, {"name", r->text(9)}, {"avatar", nullptr}};
  a["devices"] = r->i64(12);
  a["maxDevices"] = r->i64(10);
  a["createdAt"] = iso_time(r->i64(11));
  return a;
}

// Hidden categories are sent too, with visible set to false, so leaving them out is up to the
// client.
json Service::categories_json() {
  json out = json::array();
  for (auto& r : db_.query("SELECT id,name,name_en,visible FROM categories ORDER BY ord"))
    out.push_back({{"id", r.text(0)},
                   {"name", r.text(1)},
                   {"nameEn", r.is_null(2) ? json(nullptr) : json(r.text(2))},
                   {"visible", r.i64(3) != 0}});
  return out;
}

// The image address follows from the id: banner "b1" points at /media/banners/b1.png, with no
// column for it.
json Service::banners_json() {
  json out = json::array();
  for (auto& r : db_.query("SELECT id,title,subtitle,game,url FROM banners ORDER BY ord"))
    out.push_back({{"id", r.text(0)},
                   {"title", r.text(1)},
                   {"subtitle", r.is_null(2) ? json(nullptr) : json(r.text(2))},
                   {"image", media_url("/media/banners/" + r.text(0) + ".png")},
                   {"game", r.is_null(3) ? json(nullptr) : json(r.text(3))},
                   {"url", r.is_null(4) ? json(nullptr) : json(r.text(4))}});
  return out;
}

// Without a uid this builds the public catalog: the two maps stay empty, so played is null and
// restricted games show as not accessible. The per-account data and the release targets are loaded
// up front, which saves extra queries for each game in the loop.
json Service::games_json(std::optional<int64_t> uid) {
  std::map<std::string, std::pair<int64_t, int64_t>> played;
  std::map<std::string, bool> grants;
  if (uid) {
    for (auto& r : db_.query(
             "SELECT game_id, COUNT(*), MAX(at) FROM launches WHERE user_id=? GROUP BY game_id",
             {*uid}))
      played[r.text(0)] = {r.i64(1), r.i64(2)};
    for (auto& r : db_.query("SELECT game_id, allowed FROM game_access WHERE user_id=?", {*uid}))
      grants[r.text(0)] = r.i64(1) != 0;
  }
  std::set<std::string> released;
  for (auto& r : db_.query("SELECT DISTINCT target FROM releases")) released.insert(r.text(0));

  json out = json::array();
  for (auto& r : db_.query(
           "SELECT id,name,tagline,description,product_name,exe,platform,status,badge,ord,"
           "categories,screenshots,video,restricted,access_message FROM games ORDER BY ord")) {
    std::string id = r.text(0);
    std::string base = "/media/games/" + id;
    json g;
    g["id"] = id;
    g["name"] = r.text(1);
    g["tagline"] = r.text(2);
    g["description"] = r.text(3);
    g["cover"] = media_url(base + "/cover.png");
    g["logo"] = media_url(base + "/logo.png");
    json shots = json::array();
    // The column holds a count, not a list: 3 gives shot-1.png to shot-3.png, numbered from 1.
    for (int64_t i = 1; i <= r.i64(11); ++i)
      shots.push_back(media_url(base + "/shot-" + std::to_string(i) + ".png"));
    g["screenshots"] = shots;
    g["video"] = r.is_null(12) ? json(nullptr) : json(r.text(12));
    g["productName"] = r.text(4);
    g["exe"] = r.is_null(5) ? json(nullptr) : json(r.text(5));
    bool desktop = r.text(6) == "desktop";
    // An update address is given only for desktop games that have at least one row in releases;
    // others get null.
    g["updater"] = desktop && released.count(id)
                       ? json(origin_ + "/releases/" + id + "/latest.json")
                       : json(nullptr);
    g["pubkey"] = pubkey_b64_;
    g["platform"] = r.text(6);
    g["status"] = r.text(7);
    g["badge"] = r.is_null(8) ? json(nullptr) : json(r.text(8));
    g["order"] = r.i64(9);
    // Stored as JSON text. Parsing without exceptions means one bad row gives an empty list
    // instead of failing the whole catalog.
    json cats = json::parse(r.text(10), nullptr, false);
    g["categories"] = cats.is_array() ? cats : json::array();
    // Access: a restricted game needs a grant; any game can be closed to one account.
    bool ok = true;
    // A row in game_access decides in both directions: allowed 1 opens a restricted game and
    // allowed 0 closes an open one. Without a row, the game's own restricted flag decides.
    if (auto it = grants.find(id); it != grants.end()) ok = it->second;
    else if (r.i64(13)) ok = false;
    g["access"] = ok ? json{{"ok", true}, {"reason", nullptr}, {"message", nullptr}}
                     : json{{"ok", false},
                            {"reason", "NO_ACCESS"},
                            {"message", r.is_null(14) ? "บัญชีนี้ยังไม่ได้รับสิทธิ์เล่นเกมนี้"
                                                      : r.text(14)}};
    if (uid) {
      auto p = played.find(id);
      g["played"] = p == played.end()
                        ? json(nullptr)
                        : json{{"count", p->second.first}, {"last", iso_time(p->second.second)}};
    } else {
      g["played"] = nullptr;
    }
    out.push_back(std::move(g));
  }
  return out;
}

// ---- sign-in --------------------------------------------------------------------------------

namespace {

// The string from libsodium holds the salt and cost settings along with the hash, so it is all
// that checking needs later. Hashing is slow and memory-heavy by design, and the call fails when
// the memory can't be had.
std::string hash_password(const std::string& pw) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    refuse(500, "INTERNAL", "เซิร์ฟเวอร์ขัดข้อง — ลองใหม่อีกครั้ง");
  return out;
}

// Burns the same work as a real check so unknown accounts answer in the same time.
const std::string& dummy_hash() {
  static const std::string h = hash_password("torvex-devserver-dummy-password");
  return h;
}

// Stricter than auth_from_body: sign-in requests are refused right here when the hwid is missing,
// isn't a string or is malformed, before it can be stored with a session.
std::string hwid_of(const json& body) {
  auto it = body.find("hwid");
  if (it == body.end() || !it->is_string() || !rules::hwid(it->get_ref<const std::string&>()))
    refuse(400, "BAD_REQUEST", "ข้อมูลเครื่องไม่ถูกต้อง");
  return it->get<std::string>();
}

// Shared by the unknown-name and wrong-password cases, so the answer doesn't tell them apart.
const char* kBadCredentials = "อีเมล/ชื่อผู้ใช้ หรือรหัสผ่านไม่ถูกต้อง";

}  // namespace

std::string admin_hash_password(const std::string& pw) { return hash_password(pw); }

bool password_matches(const std::string& hash, const std::string& pw) {
  return crypto_pwhash_str_verify(hash.c_str(), pw.data(), pw.size()) == 0;
}

// Runs in a deliberate order: input shape, throttle, password, ban. The ban is reported only after
// the password has matched, so someone without it learns nothing about the account's state.
json Service::login(const json& body, const std::string& peer) {
  std::string id = rules::trim(req_str(body, "identifier", 256));
  std::string pw = req_str(body, "password", 512);
  std::string hwid = hwid_of(body);
  if (id.empty() || pw.empty()) refuse(400, "MISSING_FIELDS", "กรอกข้อมูลให้ครบ");
  // Checked before the password: a throttled guess is never tested, right or wrong.
  std::string account;
  // Lowercased for the throttle so that "Bob" and "bob" share one count. The cast to unsigned char
  // is required, as tolower is undefined for negative values such as the bytes of non-ASCII text.
  for (char c : id) account += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (int64_t delay = throttle_.wait_seconds(account, peer, now_seconds()); delay > 0)
    refuse(429, "TOO_MANY_ATTEMPTS",
           "ใส่รหัสผ่านผิดหลายครั้งเกินไป — รอ " + std::to_string(delay) + " วินาทีแล้วลองใหม่");
  auto row = db_.one(
      "SELECT id, pw_hash, banned, ban_reason FROM users WHERE username=?1 OR email=?1", {id});
  const bool has_password = row && !row->is_null(1);
  // An unknown name costs the same hash as a known one.
  if (!password_matches(has_password ? row->text(1) : dummy_hash(), pw) || !has_password) {
    throttle_.failed(account, peer, now_seconds());
    refuse(401, "INVALID_CREDENTIALS", kBadCredentials);
  }
  throttle_.succeeded(account);
  if (row->i64(2)) {
    std::string reason = row->text(3);
    refuse(403, "BANNED",
           reason.empty() ? "บัญชีนี้ถูกระงับการใช้งาน" : "บัญชีนี้ถูกระงับการใช้งาน: " + reason);
  }
  return sign_in_answer(row->i64(0), hwid, false);
}

json Service::register_user(const json& body) {
  std::string username = rules::trim(req_str(body, "username", 256));
  std::string email = rules::trim(req_str(body, "email", 512));
  std::string pw = req_str(body, "password", 512);
  std::string hwid = hwid_of(body);
  if (!rules::username(username))
    refuse(400, "USERNAME_INVALID", "ชื่อผู้ใช้: ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว");
  if (!rules::email(email)) refuse(400, "EMAIL_INVALID", "รูปแบบอีเมลไม่ถูกต้อง");
  // Both length refusals share a code but differ in text. After this test, whatever
  // rules::password turns down is reported as too long, so a further condition added there would
  // need a message of its own.
  if (rules::utf8_length(pw) < 8)
    refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร");
  if (!rules::password(pw)) refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวไม่เกิน 128 ตัวอักษร");
  // Hashed before the transaction starts, so the slow work doesn't keep it open.
  std::string hash = hash_password(pw);
  int64_t uid = 0;
  // Name and email are tested in the same transaction as the insert, and in this order, so when
  // both are taken the caller hears about the name.
  db_.transaction([&] {
    if (db_.one("SELECT 1 FROM users WHERE username=?", {username}))
      refuse(409, "USERNAME_TAKEN", "ชื่อผู้ใช้นี้มีคนใช้แล้ว");
    if (db_.one("SELECT 1 FROM users WHERE email=?", {email}))
      refuse(409, "EMAIL_TAKEN", "อีเมลนี้ถูกใช้สมัครแล้ว");
    db_.exec("INSERT INTO users(username,email,pw_hash,created_at) VALUES(?,?,?,?)",
             {username, email, hash, now_seconds()});
    uid = db_.last_insert_id();
  });
  return sign_in_answer(uid, hwid, true);
}

// Creates a six-digit code, stores only its hash and appends the readable code to the outbox file.
// Asking again replaces the earlier code.
json Service::forgot(const json& body) {
  std::string email = rules::trim(req_str(body, "email", 512));
  if (!rules::email(email)) refuse(400, "EMAIL_INVALID", "รูปแบบอีเมลไม่ถูกต้อง");
  const char* sent = "ส่งรหัสแล้ว — ตรวจอีเมลของคุณ";
  auto user = db_.one("SELECT id, username, email FROM users WHERE email=?", {email});
  // The same answer whether or not the address has an account, so it cannot be probed.
  if (!user) return {{"message", sent}};
  int64_t now = now_seconds();
  // Counts the codes made in the last 3600 seconds, used ones included, so the sixth request
  // within an hour is refused.
  auto recent = db_.one(
      "SELECT COUNT(*) FROM reset_codes WHERE user_id=? AND created_at>?", {user->i64(0), now - 3600});
  if (recent && recent->i64(0) >= 5)
    refuse(429, "RATE_LIMITED", "ขอรหัสบ่อยเกินไป — รอสักครู่แล้วลองใหม่");
  char code[8];
  // Zero-padded so the code has six digits: 42 becomes "000042". With values up to 999999, six
  // digits and the terminator fit in the 8 bytes.
  std::snprintf(code, sizeof code, "%06u", random_below(1000000));
  db_.transaction([&] {
    // Retires the older codes first, so at most one unused code per user is left for reset to look
    // at.
    db_.exec("UPDATE reset_codes SET used=1 WHERE user_id=? AND used=0", {user->i64(0)});
    db_.exec(
        "INSERT INTO reset_codes(user_id,code_hash,expires_at,created_at) VALUES(?,?,?,?)",
        {user->i64(0), sha256_hex(std::to_string(user->i64(0)) + ":" + code), now + kResetTtl,
         now});
  });
  // No mail here: the message goes to the outbox file, one JSON object per line.
  json line = {{"username", user->text(1)}, {"email", user->text(2)}, {"code", code},
               {"purpose", "reset"},        {"at", iso_time(now)},     {"expiresAt", iso_time(now + kResetTtl)}};
  // Static, so all calls share it: lines from requests running at the same time can't mix in the
  // file.
  static std::mutex outbox_mu;
  std::lock_guard lock(outbox_mu);
  if (FILE* f = std::fopen((data_ / "outbox.jsonl").c_str(), "a")) {
    std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return {{"message", sent}};
}

// Checks the newest unused code, then sets the password. The code is used up before the new
// password is stored, so it works once.
json Service::reset(const json& body) {
  std::string email = rules::trim(req_str(body, "email", 512));
  std::string code = req_str(body, "code", 32);
  std::string pw = req_str(body, "password", 512);
  if (!rules::reset_code(code)) refuse(400, "CODE_INVALID", "กรอกรหัส 6 หลักให้ครบ");
  if (rules::utf8_length(pw) < 8)
    refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร");
  if (!rules::password(pw)) refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวไม่เกิน 128 ตัวอักษร");
  const char* expired = "รหัสหมดอายุหรือถูกใช้ไปแล้ว — ขอรหัสใหม่";
  auto user = db_.one("SELECT id FROM users WHERE email=?", {email});
  if (!user) refuse(400, "CODE_EXPIRED", expired);
  int64_t uid = user->i64(0), now = now_seconds();
  bool matched = false;
  std::string message;
  // Failures are noted in message and refused after the transaction. Calling refuse in here would
  // leave it by exception, and the attempt count written below has to be kept.
  db_.transaction([&] {
    auto rc = db_.one(
        "SELECT id, code_hash, expires_at, attempts FROM reset_codes WHERE user_id=? AND used=0 "
        "ORDER BY id DESC LIMIT 1",
        {uid});
    // A code is already expired in the second its expires_at is reached.
    if (!rc || rc->i64(2) <= now) {
      message = "CODE_EXPIRED";
      return;
    }
    std::string want = rc->text(1), got = sha256_hex(std::to_string(uid) + ":" + code);
    // Compares in constant time, so the duration doesn't show how many leading characters agree.
    // Both sides are SHA-256 in hex and so of equal length, which the call relies on.
    if (sodium_memcmp(want.data(), got.data(), want.size()) != 0) {
      // The wrong try that reaches kResetAttempts also marks the code as used, so from then on
      // even the right digits find no open code.
      int64_t attempts = rc->i64(3) + 1;
      db_.exec("UPDATE reset_codes SET attempts=?, used=? WHERE id=?",
               {attempts, int64_t{attempts >= kResetAttempts}, rc->i64(0)});
      message = attempts >= kResetAttempts ? "CODE_ATTEMPTS" : "CODE_WRONG";
      return;
    }
    db_.exec("UPDATE reset_codes SET used=1 WHERE id=?", {rc->i64(0)});
    matched = true;
  });
  if (message == "CODE_EXPIRED") refuse(400, "CODE_EXPIRED", expired);
  if (message == "CODE_ATTEMPTS")
    refuse(400, "CODE_ATTEMPTS", "ใส่รหัสผิดหลายครั้งเกินไป — ขอรหัสใหม่");
  if (!matched) refuse(400, "CODE_WRONG", "รหัสไม่ถูกต้อง");
  std::string hash = hash_password(pw);
  db_.transaction([&] {
    db_.exec("UPDATE users SET pw_hash=? WHERE id=?", {hash, uid});
    // A new password ends every session: whoever knew the old one is out.
    db_.exec("DELETE FROM sessions WHERE user_id=?", {uid});
  });
  return {{"message", "ตั้งรหัสผ่านใหม่แล้ว"}};
}

// ---- heartbeat ------------------------------------------------------------------------------

json Service::beat(const Auth& a, const json& body) {
  std::string game;
  if (auto it = body.find("game"); it != body.end() && !it->is_null()) {
    if (!it->is_string() || !rules::game_id(it->get_ref<const std::string&>()))
      refuse(400, "BAD_REQUEST", kBadRequest);
    game = it->get<std::string>();
  }
  const json* live = nullptr;
  if (auto it = body.find("live"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) refuse(400, "BAD_REQUEST", kBadRequest);
    live = &*it;
  }
  // Reads a counter leniently: a missing or non-numeric field is 0, negatives become 0 and the top
  // is 1e12. The upper bound matters because converting a double that doesn't fit in int64_t is
  // undefined.
  auto num = [&](const char* k) -> int64_t {
    if (!live) return 0;
    auto it = live->find(k);
    if (it == live->end() || !it->is_number()) return 0;
    double v = it->get<double>();
    return v < 0 ? 0 : v > 1e12 ? static_cast<int64_t>(1e12) : static_cast<int64_t>(v);
  };
  int64_t now = now_seconds();
  // Filled under the lock and written to the database after it is released, so other heartbeats
  // don't wait for that insert.
  std::optional<Pass> started;
  {
    std::lock_guard lock(beat_mu_);
    auto& last = last_beat_[a.token_hash];
    // Each heartbeat stands for the time since the previous one, at most one 30-second period.
    int64_t delta = last == 0 ? 30 : std::clamp<int64_t>(now - last, 0, 30);
    last = now;
    std::string day = utc_day(now);
    if (delta > 0) {
      // The empty game name holds the account's total for the day. Thirty seconds in a game add 30
      // to the total and 30 to that game, so summing all rows of a day would count play time
      // twice.
      pending_usage_[{a.user_id, day, ""}] += delta;
      if (!game.empty()) pending_usage_[{a.user_id, day, game}] += delta;
    }
    // A game that has just started running on this machine uses the pass it was given.
    auto& was = beat_game_[a.token_hash];
    // Looks for a pass only when the game changes, so a game that keeps running takes one at its
    // start. The name is stored below even when no pass was found, which means the next beat
    // doesn't try again.
    if (!game.empty() && game != was) started = take_pass(a.user_id, game, "", now);
    was = game;

    bool on = live && live->value("on", false) == true;
    Live& l = live_[a.user_id];
    if (on) {
      int64_t stream_at = 0;
      if (auto it = live->find("startedAt"); it != live->end() && it->is_string())
        stream_at = parse_iso_time(it->get_ref<const std::string&>()).value_or(0);
      // A stream is known by its own start time: signing in again, a restart or a reconnect
      // carries on the same LIVE; only a stream with another start is a new one. Right after
      // a reconnect the client may not know the start yet: a stream that went off a short
      // while ago is carried on until the start says otherwise.
      bool resume = l.key != 0 && !l.on && l.stream_at > 0 &&
                    (stream_at == l.stream_at || (stream_at == 0 && now - l.last_at <= kLiveResumeGap));
      // Covers a stream that was replaced without an "off" beat in between: both starts are known
      // and they differ.
      bool other = l.on && stream_at > 0 && l.stream_at > 0 && stream_at != l.stream_at;
      if (other || (!l.on && !resume)) {
        start_live(a.user_id, l, stream_at, now);
      } else if (l.on) {
        // Time is added only between two "on" beats, at most 60 seconds a step. Beats at 0, 30 and
        // 60 give 60 seconds, and the gap before a resumed LIVE isn't counted.
        l.seconds += std::clamp<int64_t>(now - l.last_at, 0, 60);
      }
      // Fills in a start that became known later. The key isn't changed, so the LIVE stays in the
      // row it began with.
      if (l.stream_at == 0) l.stream_at = stream_at;
      l.on = true;
      l.last_at = now;
      l.peak = std::max(l.peak, num("viewers"));
      l.diamonds = l.diamond_tally.add(num("diamonds"));
      l.likes = l.like_tally.add(num("likes"));
      auto t = live->find("tiktok");
      if (t != live->end() && t->is_string() && t->get_ref<const std::string&>().size() <= 64)
        l.tiktok = t->get<std::string>();
      l.dirty = true;
    } else if (l.on) {
      // Keeps the key, start and totals, which the resume test above needs if the stream comes
      // back.
      l.on = false;
      l.dirty = true;
    }
  }
  if (started)
    db_.exec("INSERT INTO launches(user_id,game_id,at) VALUES(?,?,?)", {a.user_id, game, now});
  return json::object();
}

// A new LIVE in `l`: the one before it is kept for the next flush. A stream with a known start
// is keyed by it, so its row (written before a restart of this server) is carried on.
void Service::start_live(int64_t user, Live& l, int64_t stream_at, int64_t now) {
  // An entry that isn't dirty was already copied out by flush with its final figures, so it can be
  // overwritten.
  if (l.dirty) ended_.emplace_back(user, l);
  static int64_t last_key = 0;
  int64_t key = stream_at > 0 ? stream_at * 1'000'000
                              : std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  if (stream_at <= 0) last_key = key = std::max(key, last_key + 1);
  l = Live{};
  l.key = key;
  l.stream_at = stream_at;
  l.started_at = now;
  if (stream_at > 0) {
    if (auto row = db_.one("SELECT started_at, seconds, peak_viewers, diamonds, likes FROM "
                           "live_sessions WHERE user_id=? AND stream_key=?",
                           {user, key})) {
      // Restores the totals because flush overwrites them in the row instead of adding: starting
      // from zero would wipe what was stored. The tallies also get the stored totals as their last
      // value.
      l.started_at = row->i64(0);
      l.seconds = row->i64(1);
      l.peak = row->i64(2);
      l.diamond_tally.last = l.diamonds = row->i64(3);
      l.like_tally.last = l.likes = row->i64(4);
    }
  }
}

// Finds an unexpired pass for the game and uses it up; an empty nonce accepts any of them. If
// several match, the last in the list is returned. When none does, the list stays as it was.
std::optional<Service::Pass> Service::take_pass(int64_t user, const std::string& game,
                                                const std::string& nonce, int64_t now) {
  auto it = passes_.find(user);
  if (it == passes_.end()) return std::nullopt;
  auto& list = it->second;
  std::optional<Pass> used;
  for (const auto& p : list)
    if (p.expires > now && p.game == game && (nonce.empty() || p.nonce == nonce)) used = p;
  // Every pass of that game goes: a check tried again asked for several, one play used them.
  if (used) std::erase_if(list, [&](const Pass& p) { return p.game == game || p.expires <= now; });
  if (list.empty()) passes_.erase(it);
  return used;
}

// Moves the collected data out under beat_mu_ and writes it after releasing that lock, so
// heartbeats don't wait for the transaction. flush_mu_ is held throughout: LIVE rows are
// overwritten with whole totals, so an older snapshot written after a newer one would set them
// back.
void Service::flush() {
  std::lock_guard flush_lock(flush_mu_);
  decltype(pending_usage_) usage;
  std::vector<std::pair<int64_t, Live>> lives;
  std::vector<std::pair<std::string, int64_t>> seen;
  {
    std::lock_guard lock(beat_mu_);
    usage.swap(pending_usage_);
    lives.swap(ended_);
    for (auto& [uid, l] : live_)
      if (l.dirty) {
        // Stores a copy, since the LIVE may go on; clearing dirty means it is written again only
        // after another beat changes it.
        lives.emplace_back(uid, l);
        l.dirty = false;
      }
    int64_t now = now_seconds();
    for (auto it = last_beat_.begin(); it != last_beat_.end();) {
      // Forgets sessions silent for over 120 seconds. If one returns, its next beat counts as a
      // first one: it adds a full 30 seconds, and a running game is treated as just started.
      if (now - it->second > 120) {
        beat_game_.erase(it->first);
        it = last_beat_.erase(it);
      } else {
        seen.emplace_back(it->first, it->second);
        ++it;
      }
    }
  }
  if (usage.empty() && lives.empty() && seen.empty()) return;
  db_.transaction([&] {
    // Usage holds only the seconds since the last flush, so it is added to the row, unlike the
    // LIVE totals below. The EXISTS test writes nothing for a user who has been deleted in the
    // meantime.
    for (auto& [k, secs] : usage) {
      auto& [uid, day, game] = k;
      db_.exec(
          "INSERT INTO usage_daily(user_id,day,game,seconds) SELECT ?1,?2,?3,?4 WHERE EXISTS "
          "(SELECT 1 FROM users WHERE id=?1) ON CONFLICT(user_id,day,game) DO UPDATE SET "
          "seconds=seconds+excluded.seconds",
          {uid, day, game, secs});
    }
    // Ended LIVEs come before the current ones in the list. On conflict started_at is left out of
    // the update, so the row keeps its first value.
    for (auto& [uid, l] : lives)
      db_.exec(
          "INSERT INTO live_sessions(user_id,stream_key,started_at,last_at,seconds,peak_viewers,"
          "diamonds,likes,tiktok) SELECT ?1,?2,?3,?4,?5,?6,?7,?8,?9 WHERE EXISTS (SELECT 1 FROM "
          "users WHERE id=?1) ON CONFLICT(user_id,stream_key) DO UPDATE SET "
          "last_at=excluded.last_at, seconds=excluded.seconds, "
          "peak_viewers=excluded.peak_viewers, diamonds=excluded.diamonds, likes=excluded.likes, "
          "tiktok=excluded.tiktok",
          {uid, l.key, l.started_at, l.last_at, l.seconds, l.peak, l.diamonds, l.likes, l.tiktok});
    for (auto& [th, at] : seen)
      db_.exec("UPDATE sessions SET last_seen=? WHERE token_hash=?", {at, th});
  });
}

json Service::test_target(const Auth& a) {
  int64_t now = now_seconds();
  json targets = json::array();
  {
    std::lock_guard lock(beat_mu_);
    for (auto& [uid, l] : live_)
      if (uid != a.user_id && l.on && now - l.last_at <= 90 && !l.tiktok.empty())
        targets.push_back(l.tiktok);
  }
  // Channels live on the TikTok stand-in, other than the caller's own.
  if (tiktok_) {
    std::string own;
    if (auto r = db_.one("SELECT tiktok FROM users WHERE id=?", {a.user_id})) own = r->text(0);
    for (const auto& name : tiktok_->live_names())
      if (name != own && std::find(targets.begin(), targets.end(), name) == targets.end()) targets.push_back(name);
  }
  return {{"targets", targets}};
}

// Looks up the image by key alone, so a key must always be asked for with the same width and
// height. The lock is released while drawing so that other requests can go on; two threads may
// then draw the same image, and emplace keeps the first.
std::string Service::png(const std::string& key, int w, int h) {
  {
    std::lock_guard lock(art_mu_);
    if (auto it = art_.find(key); it != art_.end()) return it->second;
  }
  std::string data = generated_png(key, w, h);
  std::lock_guard lock(art_mu_);
  // Past 4000 images the whole cache is dropped. This bounds the memory, and an image that is
  // asked for again is simply drawn anew.
  if (art_.size() > 4000) art_.clear();
  art_.emplace(key, data);
  return data;
}

}  // namespace tvx::dev
