// Account changes, Discord, play, statistics, presets, media and releases.
#include <sodium.h>

#include <algorithm>
#include <iostream>

#include "core/percent_encoding.h"
#include "devserver/app.h"
#include "devserver/rules.h"
#include "devserver/service.h"
#include "devserver/service_util.h"
#include "devserver/util.h"

namespace tvx::dev {
namespace fs = std::filesystem;

namespace {

// Escapes one character at a time, so the ampersands it adds are not escaped again: "<b>" becomes
// "&lt;b&gt;". Both quote characters are covered too, which lets the result sit inside an
// attribute value as well as in text.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Wraps a fragment in the shared page shell used by the discord_page answers. The title is escaped
// here but inner goes in as raw markup, so a caller must pass request text through html_escape or
// percent_encode before building it.
HttpResp html(unsigned status, const std::string& title, const std::string& inner) {
  HttpResp r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-store");
  // Nothing may load except inline styles. The page relies on its own style block, so a script,
  // image or outside stylesheet added later would be blocked until this policy changes.
  r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  r.body = "<!doctype html><html lang=\"th\"><head><meta charset=\"utf-8\"><title>" +
           html_escape(title) +
           "</title><style>body{font-family:sans-serif;background:#313338;color:#f2f3f5;display:"
           "grid;place-items:center;min-height:100vh;margin:0}.c{background:#2b2d31;padding:32px "
           "40px;border-radius:12px;text-align:center;max-width:420px}a{display:inline-block;"
           "margin:8px;padding:10px 22px;border-radius:6px;color:#fff;text-decoration:none}"
           "#approve{background:#5865f2}#deny{background:#4e5058}</style></head><body><div "
           "class=\"c\">" +
           inner + "</div></body></html>";
  return r;
}

// A 302 that must not be cached: discord_page uses it to carry a single-use ticket or an error
// code to the launcher's local callback. The location is sent as given, so the caller encodes
// whatever needs it.
HttpResp redirect(const std::string& location) {
  HttpResp r;
  r.status = 302;
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("Location", location);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// A stand-in Discord identity: a stable snowflake-like id derived from the chosen name.
std::string discord_id_of(const std::string& name) {
  std::string h = sha256("discord:" + name);
  // Folds the first 8 hash bytes, high byte first, into a 64-bit number. The modulo and offset
  // below put the result between 100000000000000000 and 999999999999999999, so the id has 18
  // digits, and the same name gives the same id on each sign-in.
  unsigned long long v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(h[static_cast<size_t>(i)]);
  return std::to_string(100000000000000000ULL + v % 900000000000000000ULL);
}

}  // namespace

// ---- account --------------------------------------------------------------------------------

json Service::account_update(const Auth& a, const json& body) {
  // A missing current password is treated as an empty one. It only matters when the account has a
  // password: one created through Discord has none to compare, so it can set its first password
  // here.
  std::string current = opt_str(body, "currentPassword", 512).value_or("");
  auto username = opt_str(body, "username", 256);
  auto email = opt_str(body, "email", 512);
  auto new_pw = opt_str(body, "newPassword", 512);
  auto row = db_.one("SELECT pw_hash, username, email FROM users WHERE id=?", {a.user_id});
  // The code after each refuse call relies on it not returning; here row is dereferenced on the
  // next line.
  if (!row) refuse(401, "NO_SESSION", "กรุณาเข้าสู่ระบบ");
  if (!row->is_null(0) && !password_matches(row->text(0), current))
    refuse(403, "WRONG_PASSWORD", "รหัสผ่านปัจจุบันไม่ถูกต้อง");
  // All format checks run before the transaction, so badly formed input is turned away before the
  // first write. An absent field is left as it is.
  if (username) {
    *username = rules::trim(*username);
    if (!rules::username(*username))
      refuse(400, "USERNAME_INVALID", "ชื่อผู้ใช้: ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว");
  }
  if (email) {
    *email = rules::trim(*email);
    if (!rules::email(*email)) refuse(400, "EMAIL_INVALID", "รูปแบบอีเมลไม่ถูกต้อง");
  }
  // Stays empty unless a new password was sent; the transaction uses that to decide whether to
  // touch the password and the sessions.
  std::string hash;
  if (new_pw) {
    // The minimum is counted in characters, not bytes, and is tested apart from rules::password so
    // that a short password gets its own message.
    if (rules::utf8_length(*new_pw) < 8)
      refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร");
    if (!rules::password(*new_pw))
      refuse(400, "PASSWORD_INVALID", "รหัสผ่านต้องยาวไม่เกิน 128 ตัวอักษร");
    // Hashing is slow by design, so it is done before the transaction opens rather than while the
    // database is held.
    hash = admin_hash_password(*new_pw);
  }
  // The taken checks and the updates share one transaction, so no other change can claim the name
  // or email between the look and the write.
  db_.transaction([&] {
    // Sending the current name again is not a change. The id<>? condition likewise keeps the
    // account's own row from counting as a conflict.
    if (username && *username != row->text(1)) {
      if (db_.one("SELECT 1 FROM users WHERE username=? AND id<>?", {*username, a.user_id}))
        refuse(409, "USERNAME_TAKEN", "ชื่อผู้ใช้นี้มีคนใช้แล้ว");
      db_.exec("UPDATE users SET username=? WHERE id=?", {*username, a.user_id});
    }
    if (email && *email != row->text(2)) {
      if (db_.one("SELECT 1 FROM users WHERE email=? AND id<>?", {*email, a.user_id}))
        refuse(409, "EMAIL_TAKEN", "อีเมลนี้ถูกใช้สมัครแล้ว");
      db_.exec("UPDATE users SET email=? WHERE id=?", {*email, a.user_id});
    }
    if (!hash.empty()) {
      db_.exec("UPDATE users SET pw_hash=? WHERE id=?", {hash, a.user_id});
      // Other machines signed in with the old password are signed out; this one stays.
      db_.exec("DELETE FROM sessions WHERE user_id=? AND token_hash<>?", {a.user_id, a.token_hash});
    }
  });
  // Read back after the commit, so the client receives the stored values, trimmed as they were
  // saved.
  return {{"account", account_json(a.user_id)}};
}

// Sets the TikTok name and starts the lock. tiktok_change_at holds the moment the next change is
// allowed, not the moment of the last one, so the check compares it with now directly.
json Service::account_tiktok(const Auth& a, const json& body) {
  auto name = rules::tiktok(req_str(body, "tiktok", 256));
  if (!name)
    refuse(400, "TIKTOK_INVALID", "ชื่อ TikTok ใช้ได้แค่ตัวอักษร ตัวเลข _ และ . (2-24 ตัว)");
  int64_t now = now_seconds();
  auto row = db_.one("SELECT tiktok, tiktok_change_at FROM users WHERE id=?", {a.user_id});
  // Saving the same name again succeeds without a write, so it neither fails during the lock nor
  // extends it.
  if (row && !row->is_null(0) && row->text(0) == *name) return {{"account", account_json(a.user_id)}};
  // The lock applies only while a name is set. An account whose name is NULL can choose one at
  // once, even if an older lock time is still in the row.
  if (row && !row->is_null(0) && !row->is_null(1) && row->i64(1) > now)
    refuse(429, "TIKTOK_LOCKED",
           "เปลี่ยนชื่อ TikTok ได้ทุก 7 วัน — เปลี่ยนได้อีกครั้งหลัง " + iso_time(row->i64(1)));
  db_.exec("UPDATE users SET tiktok=?, tiktok_change_at=? WHERE id=?",
           {*name, now + kTiktokLockSeconds, a.user_id});
  return {{"account", account_json(a.user_id)}};
}

// The name can be set once. The "roblox IS NULL" test is part of the UPDATE itself, so of two
// simultaneous requests only one changes a row; the other sees 0 rows and gets the locked answer.
json Service::account_roblox(const Auth& a, const json& body) {
  std::string name = rules::trim(req_str(body, "roblox", 256));
  if (!rules::roblox(name))
    refuse(400, "ROBLOX_INVALID", "ชื่อ Roblox ใช้ได้แค่ตัวอักษรอังกฤษ ตัวเลข และ _ (3-20 ตัว)");
  if (db_.exec("UPDATE users SET roblox=? WHERE id=? AND roblox IS NULL", {name, a.user_id}) == 0)
    refuse(409, "ROBLOX_LOCKED", "ตั้งชื่อ Roblox แล้ว — ติดต่อแอดมินเพื่อเปลี่ยน");
  return {{"account", account_json(a.user_id)}};
}

// Authenticates from the headers because the body is the raw picture, not JSON with a session in
// it. The answer is built with fail_resp and json_resp, as this method returns a whole HttpResp.
HttpResp Service::avatar_upload(const HttpReq& req) {
  Auth a = authenticate(req.session_header, req.hwid_header);
  // Drops parameters after the type: "image/png; x=1" becomes "image/png". With no semicolon, find
  // gives npos and the whole value is kept.
  std::string type = req.content_type.substr(0, req.content_type.find(';'));
  if (type != "image/png" && type != "image/jpeg" && type != "image/webp")
    return fail_resp(415, "BAD_IMAGE", "ใช้รูปแบบไฟล์ PNG, JPEG หรือ WebP เท่านั้น");
  if (req.body.empty()) return fail_resp(400, "BAD_IMAGE", "ไฟล์รูปว่างเปล่า");
  if (req.body.size() > kAvatarMax) return fail_resp(413, "BAD_IMAGE", "ไฟล์รูปใหญ่เกินไป");
  // The header must read through as that type, with sane dimensions: a few magic bytes in
  // front of anything else are not a picture.
  auto image = rules::image_info(type, req.body);
  if (!image) return fail_resp(415, "BAD_IMAGE", "ไฟล์รูปไม่ตรงกับชนิดที่ระบุ");
  const std::string& ext = image->ext;
  fs::create_directories(data_ / "avatars");
  // The random part gives each upload a new file name. media() lets avatars be cached for a day,
  // so a reused name could keep showing the old picture.
  std::string name = std::to_string(a.user_id) + "-" + hex(random_bytes(8)) + "." + ext;
  // The order matters: write the new file, point the row at it, then delete the old file. Stopping
  // partway leaves at worst an unused file, not a row naming a file that was never written.
  if (!write_file_atomic(data_ / "avatars" / name, req.body))
    return fail_resp(500, "INTERNAL", "บันทึกรูปไม่สำเร็จ");
  auto old = db_.one("SELECT avatar_file FROM users WHERE id=?", {a.user_id});
  db_.exec("UPDATE users SET avatar_file=? WHERE id=?", {name, a.user_id});
  if (old && !old->is_null(0)) {
    std::error_code ec;
    // The error code overload keeps a failed delete from throwing; the new avatar is already in
    // place, so a leftover file does not fail the upload.
    fs::remove(data_ / "avatars" / old->text(0), ec);
  }
  return json_resp({{"success", true}, {"account", account_json(a.user_id)}});
}

// ---- Discord --------------------------------------------------------------------------------

json Service::discord_start(const json& body) {
  auto pit = body.find("port");
  if (pit == body.end() || !pit->is_number_integer() || pit->get<int64_t>() < 1 ||
      pit->get<int64_t>() > 65535)
    refuse(400, "BAD_REQUEST", kBadRequest);
  std::string challenge = req_str(body, "challenge", 128);
  // A PKCE S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, which is exactly 43
  // characters. discord_finish later checks the verifier against it.
  if (challenge.size() != 43 || !rules::pkce_text(challenge))
    refuse(400, "BAD_REQUEST", kBadRequest);
  auto hit = body.find("hwid");
  if (hit == body.end() || !hit->is_string() || !rules::hwid(hit->get_ref<const std::string&>()))
    refuse(400, "BAD_REQUEST", "ข้อมูลเครื่องไม่ถูกต้อง");
  // Only the hash of the state is stored; the state itself leaves in the URL, and discord_page
  // hashes what comes back to find the row.
  std::string state = random_token(24);
  int64_t now = now_seconds();
  // Old requests are cleared whenever a new sign-in starts. The delete has no purpose filter, so
  // it also removes stale rows made by discord_link.
  db_.exec("DELETE FROM discord_requests WHERE created_at<?", {now - kDiscordStateTtl});
  db_.exec(
      "INSERT INTO discord_requests(state_hash,purpose,port,challenge,hwid,created_at) "
      "VALUES(?, 'login', ?, ?, ?, ?)",
      {sha256_hex(state), pit->get<int64_t>(), challenge, hit->get<std::string>(), now});
  return {{"url", origin_ + "/discord/oauth2/authorize?state=" + state}};
}

// Starts linking for an account that is already signed in. The row carries the user id instead of
// a port, challenge and hwid, because the flow ends on a web page and nothing is sent back to a
// local callback.
json Service::discord_link(const Auth& a) {
  std::string state = random_token(24);
  int64_t now = now_seconds();
  db_.exec(
      "INSERT INTO discord_requests(state_hash,purpose,user_id,created_at) VALUES(?, 'link', ?, ?)",
      {sha256_hex(state), a.user_id, now});
  return {{"url", origin_ + "/discord/oauth2/authorize?state=" + state}};
}

json Service::discord_unlink(const Auth& a) {
  // The query yields 1 when a password is set and 0 when it is NULL.
  auto row = db_.one("SELECT pw_hash IS NOT NULL FROM users WHERE id=?", {a.user_id});
  // Without a password the Discord link is the only way in; removing it would lock the account.
  if (row && row->i64(0) == 0)
    refuse(409, "NEEDS_PASSWORD", "ตั้งรหัสผ่านก่อนยกเลิกการเชื่อม Discord");
  db_.exec("UPDATE users SET discord_id=NULL, discord_name=NULL WHERE id=?", {a.user_id});
  return {{"account", account_json(a.user_id)}};
}

// Trades the ticket from discord_page for a session. The caller must present the same hwid that
// discord_start recorded and the verifier behind its challenge, so a ticket alone is not enough to
// sign in.
json Service::discord_finish(const json& body) {
  std::string ticket = req_str(body, "ticket", 256);
  std::string verifier = req_str(body, "verifier", 256);
  auto hit = body.find("hwid");
  if (hit == body.end() || !hit->is_string() || !rules::hwid(hit->get_ref<const std::string&>()))
    refuse(400, "BAD_REQUEST", "ข้อมูลเครื่องไม่ถูกต้อง");
  std::string hwid = hit->get<std::string>();
  std::optional<Row> t;
  // Reading and deleting in one transaction means two requests with the same ticket cannot both
  // get it. The checks come afterwards, so an attempt with a wrong verifier or hwid uses the
  // ticket up too.
  db_.transaction([&] {
    t = db_.one(
        "SELECT challenge, hwid, discord_id, discord_name, expires_at FROM discord_tickets WHERE "
        "ticket_hash=?",
        {sha256_hex(ticket)});
    // Single use: any attempt spends the ticket.
    if (t) db_.exec("DELETE FROM discord_tickets WHERE ticket_hash=?", {sha256_hex(ticket)});
  });
  const char* expired = "ลิงก์เข้าสู่ระบบหมดอายุ — ลองใหม่อีกครั้ง";
  if (!t || t->i64(4) <= now_seconds()) refuse(400, "LOGIN_EXPIRED", expired);
  if (t->text(1) != hwid || !rules::pkce_s256(verifier, t->text(0)))
    refuse(403, "PKCE_FAILED", "การยืนยันการเข้าสู่ระบบไม่ผ่าน — ลองใหม่อีกครั้ง");
  std::string did = t->text(2), dname = t->text(3);
  auto user = db_.one("SELECT id, banned, ban_reason FROM users WHERE discord_id=?", {did});
  bool created = false;
  int64_t uid = 0;
  if (user) {
    // discord_page tests for a ban before issuing a ticket, but an account can be banned between
    // that moment and this one, so it is tested again.
    if (user->i64(1)) {
      std::string reason = user->text(2);
      refuse(403, "BANNED",
             reason.empty() ? "บัญชีนี้ถูกระงับการใช้งาน" : "บัญชีนี้ถูกระงับการใช้งาน: " + reason);
    }
    uid = user->i64(0);
  } else {
    db_.transaction([&] {
      // Finds a free username by adding a number: if "alex" is taken it tries "alex.2", then
      // "alex.3". Cutting the base to 20 characters leaves room for the suffix, since "." and
      // three digits bring it to 24.
      std::string base = dname.substr(0, 20), name = base;
      for (int i = 2; db_.one("SELECT 1 FROM users WHERE username=?", {name}); ++i)
        name = base + "." + std::to_string(i);
      // The new account gets no email and no password hash, so discord_unlink refuses it until a
      // password is set through account_update.
      db_.exec(
          "INSERT INTO users(username,email,discord_id,discord_name,created_at) VALUES(?,NULL,?,?,?)",
          {name, did, dname, now_seconds()});
      uid = db_.last_insert_id();
    });
    created = true;
  }
  return sign_in_answer(uid, hwid, created);
}

// Serves the consent page and its two answers. "oauth2/authorize" only shows the choice and
// changes nothing; "oauth2/approve" and "oauth2/deny" spend the request. A login request ends in a
// redirect to the launcher's local callback, a link request ends in a page shown to the user.
HttpResp Service::discord_page(const HttpReq& req, const std::string& sub) {
  std::string state = query_param(req.query, "state");
  if (state.empty() || state.size() > 64)
    return html(400, "Discord", "<h1>ลิงก์ไม่ถูกต้อง</h1><p>ลองเริ่มเข้าสู่ระบบใหม่จากโปรแกรม</p>");
  auto row = db_.one(
      "SELECT purpose, port, challenge, hwid, user_id, created_at, done FROM discord_requests "
      "WHERE state_hash=?",
      {sha256_hex(state)});
  // Column 6 is the done flag, so a request already answered looks the same to the user as one
  // that does not exist.
  if (!row || row->i64(6))
    return html(400, "Discord", "<h1>ลิงก์หมดอายุหรือถูกใช้แล้ว</h1><p>ลองเริ่มใหม่จากโปรแกรม</p>");
  std::string purpose = row->text(0);
  bool login = purpose == "login";
  // The port is the one the launcher gave to discord_start. Link requests store none, so callback
  // has meaning only when login is true.
  std::string callback = "http://127.0.0.1:" + std::to_string(row->i64(1)) + "/tvx-callback?";
  bool expired = row->i64(5) + kDiscordStateTtl <= now_seconds();

  // The chosen name stands for the Discord account: discord_id_of derives the id from it, so
  // different names act as different accounts. A bad name is refused before the request is spent,
  // so the same link can be tried again.
  std::string user = query_param(req.query, "user");
  if (user.empty()) user = "discord_player";
  if (user.size() > 32 || !rules::username(user) || user.size() < 2)
    return html(400, "Discord", "<h1>ชื่อผู้ใช้ Discord ไม่ถูกต้อง</h1>");

  if (sub == "oauth2/authorize") {
    if (expired && login) return redirect(callback + "error=EXPIRED");
    std::string q = "?state=" + percent_encode(state);
    std::string who = html_escape(user);
    return html(200, "Discord — อนุญาตการเข้าถึง",
                "<h1>TORVEX ต้องการเข้าถึงบัญชี Discord ของคุณ</h1><p>เข้าสู่ระบบในชื่อ <b>" + who +
                    "</b></p><p><a id=\"approve\" href=\"" + origin_ + "/discord/oauth2/approve" +
                    q + "&amp;user=" + percent_encode(user) +
                    "\">อนุญาต</a><a id=\"deny\" href=\"" + origin_ + "/discord/oauth2/deny" + q +
                    "\">ยกเลิก</a></p>");
  }
  bool approve = sub == "oauth2/approve";
  if (!approve && sub != "oauth2/deny") return html(404, "Discord", "<h1>ไม่พบหน้านี้</h1>");
  // The request is spent whichever way the user answers.
  if (db_.exec("UPDATE discord_requests SET done=1 WHERE state_hash=? AND done=0",
               {sha256_hex(state)}) == 0)
    return html(400, "Discord", "<h1>ลิงก์หมดอายุหรือถูกใช้แล้ว</h1>");
  if (login) {
    if (expired) return redirect(callback + "error=EXPIRED");
    if (!approve) return redirect(callback + "error=access_denied");
    std::string did = discord_id_of(user);
    auto linked = db_.one("SELECT banned FROM users WHERE discord_id=?", {did});
    if (linked && linked->i64(0)) return redirect(callback + "error=BANNED");
    // The ticket goes to the browser in clear, while the table keeps its hash with the challenge
    // and hwid copied from the request. discord_finish can then check everything from the ticket
    // row alone.
    std::string ticket = random_token(32);
    db_.exec(
        "INSERT INTO discord_tickets(ticket_hash,challenge,hwid,discord_id,discord_name,expires_at) "
        "VALUES(?,?,?,?,?,?)",
        {sha256_hex(ticket), row->text(2), row->text(3), did, user, now_seconds() + kTicketTtl});
    return redirect(callback + "ticket=" + ticket);
  }
  if (expired) return html(400, "Discord", "<h1>ลิงก์หมดอายุ</h1><p>ลองเชื่อมใหม่จากโปรแกรม</p>");
  if (!approve) return html(200, "Discord", "<h1>ยกเลิกการเชื่อม Discord แล้ว</h1>");
  std::string did = discord_id_of(user);
  // A Discord identity may belong to one account only. The id<>? condition lets an account link
  // the identity it already has, which simply refreshes the name.
  auto other = db_.one("SELECT id FROM users WHERE discord_id=? AND id<>?", {did, row->i64(4)});
  if (other)
    return html(409, "Discord", "<h1>บัญชี Discord นี้เชื่อมกับบัญชีอื่นแล้ว</h1>");
  db_.exec("UPDATE users SET discord_id=?, discord_name=? WHERE id=?", {did, user, row->i64(4)});
  return html(200, "Discord",
              "<h1>เชื่อม Discord แล้ว</h1><p>กลับไปที่โปรแกรม <b>TORVEX</b> ได้เลย</p>");
}

// ---- play -----------------------------------------------------------------------------------

json Service::launch(const Auth& a, const json& body) {
  std::string game = req_str(body, "game", 64);
  if (!rules::game_id(game)) refuse(400, "BAD_REQUEST", kBadRequest);
  // The subselect reads this user's own access entry and is NULL when there is none, so column 6
  // has three states: no entry, refused, allowed.
  auto g = db_.one(
      "SELECT product_name, exe, platform, status, restricted, access_message, "
      "(SELECT allowed FROM game_access WHERE game_id=games.id AND user_id=?) FROM games WHERE "
      "id=?",
      {a.user_id, game});
  if (!g) refuse(404, "GAME_NOT_FOUND", "ไม่พบเกมนี้");
  if (g->text(3) == "maintenance") refuse(403, "MAINTENANCE", "เกมนี้ปิดปรับปรุงชั่วคราว");
  if (g->text(3) == "coming_soon") refuse(403, "COMING_SOON", "เกมนี้ยังไม่เปิดให้เล่น");
  if (g->text(2) != "desktop") refuse(403, "NOT_DESKTOP", "เกมนี้เล่นผ่าน Roblox");
  // A personal entry outweighs the game's general setting. With restricted=1 and allowed=1 the
  // user may play; with restricted=0 and allowed=0 the user may not; with no entry, only an
  // unrestricted game is open.
  bool ok = g->is_null(6) ? g->i64(4) == 0 : g->i64(6) != 0;
  if (!ok)
    refuse(403, "NO_ACCESS",
           g->is_null(5) ? "บัญชีนี้ยังไม่ได้รับสิทธิ์เล่นเกมนี้" : g->text(5));
  auto u = db_.one("SELECT tiktok FROM users WHERE id=?", {a.user_id});
  if (!u || u->is_null(0)) refuse(403, "NEEDS_TIKTOK", "ตั้งชื่อ TikTok ก่อนเล่นเกม");
  int64_t now = now_seconds();
  // Identifies this one pass. It goes both into the token and into passes_, which is how
  // launch_verify can match a token to the pass waiting to be counted.
  std::string nonce = random_token(9);
  json payload = {{"u", a.user_id}, {"g", game}, {"iat", now}, {"exp", now + kLaunchTokenTtl},
                  {"n", nonce}};
  // The token is "v1.", the payload in base64url, a dot, then the MAC. The MAC covers the text
  // including the version prefix, so launch_verify can check it before decoding or parsing the
  // payload.
  std::string head = "v1." + base64url(payload.dump());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  // This call reads crypto_auth_hmacsha256_KEYBYTES (32) bytes from launch_key_ without being told
  // its length, so the key must be at least that long.
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                         reinterpret_cast<const unsigned char*>(launch_key_.data()));
  std::string token = head + "." + base64url(std::string(reinterpret_cast<char*>(mac), sizeof mac));
  {
    // beat_mu_ guards passes_, which the heartbeat code also uses. The token is built before the
    // lock is taken to keep the locked part short.
    std::lock_guard lock(beat_mu_);
    auto& list = passes_[a.user_id];
    std::erase_if(list, [&](const Pass& p) { return p.expires <= now; });
    // New passes go to the back, so the front one is the oldest. Dropping it bounds the memory per
    // user; its token still carries a valid signature, but there is no longer an entry here from
    // which to count a launch.
    if (list.size() >= kMaxPendingPasses) list.erase(list.begin());
    list.push_back({game, nonce, now + kLaunchTokenTtl});
  }
  return {{"token", token},
          {"game", {{"productName", g->text(0)}, {"exe", g->is_null(1) ? json(nullptr) : json(g->text(1))}}},
          {"expiresAt", iso_time(now + kLaunchTokenTtl)}};
}

// Checks a pass in stages: shape, signature, payload, expiry, then the user's current state.
// Nothing in the payload is used until the signature over it has matched.
json Service::launch_verify(const json& body) {
  std::string token = req_str(body, "token", 4096);
  const char* bad = "บัตรผ่านไม่ถูกต้อง";
  if (!rules::launch_token(token) || token.rfind("v1.", 0) != 0) refuse(400, "BAD_TOKEN", bad);
  auto dot = token.rfind('.');
  // The "v1." prefix ends at index 2. A last dot at 2 means there is no MAC part, and one at 3
  // means the payload is empty; both are refused.
  if (dot <= 3) refuse(400, "BAD_TOKEN", bad);
  std::string head = token.substr(0, dot);
  std::string mac_text = token.substr(dot + 1);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  size_t mac_len = 0;
  // The MAC must decode to exactly the full length; a shorter one would leave part of the buffer
  // unset. The libsodium verify function then compares in constant time.
  if (sodium_base642bin(mac, sizeof mac, mac_text.data(), mac_text.size(), nullptr, &mac_len,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      mac_len != sizeof mac ||
      crypto_auth_hmacsha256_verify(mac, reinterpret_cast<const unsigned char*>(head.data()),
                                    head.size(),
                                    reinterpret_cast<const unsigned char*>(launch_key_.data())) != 0)
    refuse(403, "BAD_TOKEN", bad);
  // Decoded base64 is shorter than its text (4 characters give 3 bytes), so a buffer as long as
  // head is large enough. It is cut to the real length after decoding.
  std::string payload_text(head.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(payload_text.data()), payload_text.size(),
                        head.data() + 3, head.size() - 3, nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    refuse(400, "BAD_TOKEN", bad);
  payload_text.resize(len);
  // With exceptions turned off, bad JSON comes back as a discarded value, which the is_object test
  // below rejects.
  json p = json::parse(payload_text, nullptr, false);
  if (!p.is_object() || !p.contains("exp") || !p["exp"].is_number_integer())
    refuse(400, "BAD_TOKEN", bad);
  if (p["exp"].get<int64_t>() <= now_seconds()) refuse(403, "TOKEN_EXPIRED", "บัตรผ่านหมดอายุ");
  // The account is looked up again, so a user banned or removed after the pass was issued is
  // refused although the token has not expired.
  auto u = db_.one("SELECT username, tiktok, banned FROM users WHERE id=?", {p.value("u", int64_t{0})});
  if (!u || u->i64(2)) refuse(403, "BAD_TOKEN", bad);
  // The game checking its pass has started: the launch counts (once per pass).
  if (p.contains("g") && p["g"].is_string() && p.contains("n") && p["n"].is_string()) {
    int64_t user = p.value("u", int64_t{0}), now = now_seconds();
    std::optional<Pass> used;
    {
      // The lock covers only taking the pass from memory; the insert runs after it is released, so
      // heartbeats do not wait on the database write. If no pass is found the token is still
      // accepted, but no launch is added.
      std::lock_guard lock(beat_mu_);
      used = take_pass(user, p["g"].get<std::string>(), p["n"].get<std::string>(), now);
    }
    if (used)
      db_.exec("INSERT INTO launches(user_id,game_id,at) VALUES(?,?,?)", {user, used->game, now});
  }
  return {{"user", {{"id", p["u"]}, {"username", u->text(0)}, {"tiktok", u->text(1)}}},
          {"game", p.value("g", "")}};
}

// ---- statistics -----------------------------------------------------------------------------

json Service::stats(const Auth& a, const json& body) {
  // Heartbeat figures wait in memory between flushes; writing them first lets the queries below
  // include the latest play time.
  flush();
  int64_t now = now_seconds(), from = 0, to = now, days = 0;
  auto dit = body.find("days");
  // An explicit null counts as absent, and the request must then give "from" and "to".
  if (dit != body.end() && !dit->is_null()) {
    if (!dit->is_number_integer()) refuse(400, "BAD_REQUEST", kBadRequest);
    days = dit->get<int64_t>();
    if (days != 7 && days != 30 && days != 90) refuse(400, "BAD_RANGE", "ช่วงวันที่ไม่ถูกต้อง");
    // Counts back from this moment, not from midnight: 7 days is now minus 604800 seconds.
    from = now - days * 86400;
  } else {
    auto f = parse_iso_time(req_str(body, "from", 40));
    auto t = parse_iso_time(req_str(body, "to", 40));
    if (!f || !t || *f > *t || *t - *f > 400LL * 86400)
      refuse(400, "BAD_RANGE", "ช่วงวันที่ไม่ถูกต้อง");
    from = *f;
    to = *t;
    // Rounds up to whole days: 129600 seconds (a day and a half) gives 2. An empty range, with
    // from equal to to, would give 0, so it is raised to 1.
    days = (to - from + 86399) / 86400;
    if (days < 1) days = 1;
  }
  // The comparison period lies just before the range and has the same length. With from=1000 and
  // to=1600, len is 600 and the earlier period starts at 400; its launches are counted up to 999,
  // so one at 1000 is not counted twice.
  int64_t len = to - from, pfrom = from - len;
  std::string d0 = utc_day(from), d1 = utc_day(to), p0 = utc_day(pfrom), p1 = utc_day(from - 1);
  // Rows with an empty game hold the time spent in the app itself. Usage is stored per UTC day, so
  // this sum works on whole days, while launches and streams are matched to the second.
  auto sum_app = [&](const std::string& x, const std::string& y) {
    auto r = db_.one(
        "SELECT COALESCE(SUM(seconds),0) FROM usage_daily WHERE user_id=? AND game='' AND day "
        "BETWEEN ? AND ?",
        {a.user_id, x, y});
    return r ? r->i64(0) : 0;
  };
  auto count_launches = [&](int64_t x, int64_t y) {
    auto r = db_.one("SELECT COUNT(*) FROM launches WHERE user_id=? AND at BETWEEN ? AND ?",
                     {a.user_id, x, y});
    return r ? r->i64(0) : 0;
  };
  int64_t app = sum_app(d0, d1), app_prev = sum_app(p0, p1);
  int64_t launches = count_launches(from, to), launches_prev = count_launches(pfrom, from - 1);

  json daily = json::array();
  // Days without a usage row are left out rather than sent as 0, so the client has to fill the
  // gaps itself.
  for (auto& r : db_.query(
           "SELECT day, seconds FROM usage_daily WHERE user_id=? AND game='' AND day BETWEEN ? "
           "AND ? ORDER BY day",
           {a.user_id, d0, d1}))
    daily.push_back({{"date", r.text(0)}, {"seconds", r.i64(1)}});

  // Per game, first is the seconds played and second the number of launches. Either loop may
  // create the entry, and the other figure then stays 0, so a game launched without recorded time
  // is still listed.
  std::map<std::string, std::pair<int64_t, int64_t>> per_game;
  // The join with games drops time recorded under an id that is not in the games table.
  for (auto& r : db_.query(
           "SELECT u.game, SUM(u.seconds) FROM usage_daily u JOIN games g ON g.id=u.game WHERE "
           "u.user_id=? AND u.game<>'' AND u.day BETWEEN ? AND ? GROUP BY u.game",
           {a.user_id, d0, d1}))
    per_game[r.text(0)].first = r.i64(1);
  for (auto& r : db_.query(
           "SELECT game_id, COUNT(*) FROM launches WHERE user_id=? AND at BETWEEN ? AND ? GROUP BY "
           "game_id",
           {a.user_id, from, to}))
    per_game[r.text(0)].second = r.i64(1);
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> sorted(per_game.begin(),
                                                                         per_game.end());
  // Longest played first. The vector starts in the map's id order and the sort is stable, so games
  // with equal time stay sorted by id.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](auto& x, auto& y) { return x.second.first > y.second.first; });
  json games = json::array();
  int64_t game_seconds = 0;
  for (auto& [id, v] : sorted) {
    games.push_back({{"game", id}, {"seconds", v.first}, {"launches", v.second}});
    game_seconds += v.first;
  }
  // A stream belongs to the range in which it started: one that began before "from" adds nothing,
  // even if it ran on into the range. COALESCE turns the NULL sums of an empty range into 0.
  auto lv = db_.one(
      "SELECT COUNT(*), COALESCE(SUM(seconds),0), COALESCE(MAX(peak_viewers),0), "
      "COALESCE(SUM(diamonds),0), COALESCE(SUM(likes),0) FROM live_sessions WHERE user_id=? AND "
      "started_at BETWEEN ? AND ?",
      {a.user_id, from, to});
  json range = {{"from", iso_time(from)}, {"to", iso_time(to)}, {"days", days}};
  // The averages use integer division and fall back to 0 instead of dividing by zero: 10000
  // seconds over 7 days gives 1428. The average per launch uses the time in games, not the app
  // time.
  json totals = {{"appSeconds", app},
                 {"appSecondsPrev", app_prev},
                 {"launches", launches},
                 {"launchesPrev", launches_prev},
                 {"distinctGames", static_cast<int64_t>(per_game.size())},
                 {"avgSecondsPerDay", days ? app / days : 0},
                 {"avgSecondsPerLaunch", launches ? game_seconds / launches : 0}};
  json live = {{"sessions", lv ? lv->i64(0) : 0},   {"seconds", lv ? lv->i64(1) : 0},
               {"peakViewers", lv ? lv->i64(2) : 0}, {"diamonds", lv ? lv->i64(3) : 0},
               {"likes", lv ? lv->i64(4) : 0}};
  return {{"range", range}, {"totals", totals}, {"daily", daily}, {"games", games}, {"live", live}};
}

// ---- presets --------------------------------------------------------------------------------

json Service::presets_list(int64_t uid) {
  // Ordered by creation time, with the id to settle ties, so editing a preset does not move it in
  // the list.
  json out = json::array();
  for (auto& r : db_.query(
           "SELECT id, name, data, updated_at FROM presets WHERE user_id=? ORDER BY created_at, id",
           {uid})) {
    // Stored text that no longer parses gives an empty object, so one damaged preset does not make
    // the whole list fail.
    json data = json::parse(r.text(2), nullptr, false);
    out.push_back({{"id", r.text(0)},
                   {"name", r.text(1)},
                   {"data", data.is_discarded() ? json::object() : data},
                   {"updatedAt", iso_time(r.i64(3))}});
  }
  return out;
}

// With an id this updates that preset, without one it creates a new one. Both answer with the full
// list, so the client can replace its copy.
json Service::presets_save(const Auth& a, const json& body) {
  auto id = opt_str(body, "id", 64);
  std::string name = rules::trim(opt_str(body, "name", 1024).value_or(""));
  // The limit is in characters, not bytes: a Thai letter takes 3 bytes in UTF-8, so 60 of them
  // make 180 bytes and still pass.
  if (rules::utf8_length(name) > 60) refuse(400, "PRESET_NAME", "ชื่อ Preset ยาวได้ไม่เกิน 60 ตัวอักษร");
  if (name.empty()) name = "Preset";
  auto dit = body.find("data");
  if (dit == body.end() || !dit->is_object()) refuse(400, "BAD_REQUEST", kBadRequest);
  json data = *dit;
  // The id and name have their own columns. Removing them from the data avoids a second copy that
  // would go stale after a rename.
  data.erase("id");
  data.erase("name");
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw. The size limit below applies to this compact text, the form that is stored.
  std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > kPresetDataMax)
    refuse(413, "PRESET_TOO_LARGE", "Preset มีขนาดใหญ่เกินไป");
  int64_t now = now_seconds();
  json out;
  db_.transaction([&] {
    if (id) {
      // The user_id condition ties the update to the owner: another account's preset changes 0
      // rows and is reported as not found, without revealing that it exists.
      if (db_.exec("UPDATE presets SET name=?, data=?, updated_at=? WHERE id=? AND user_id=?",
                   {name, text, now, *id, a.user_id}) == 0)
        refuse(404, "PRESET_NOT_FOUND", "ไม่พบ Preset นี้");
    } else {
      // Counted in the same transaction as the insert, so two saves at once cannot both take the
      // last free place.
      auto n = db_.one("SELECT COUNT(*) FROM presets WHERE user_id=?", {a.user_id});
      if (n && n->i64(0) >= kPresetsPerAccount)
        refuse(409, "PRESET_LIMIT",
               "มี Preset ครบ " + std::to_string(kPresetsPerAccount) + " รายการแล้ว — ลบรายการเก่าก่อน");
      std::string nid = hex(random_bytes(8));
      db_.exec("INSERT INTO presets(id,user_id,name,data,created_at,updated_at) VALUES(?,?,?,?,?,?)",
               {nid, a.user_id, name, text, now, now});
      // Only a newly made preset returns its id here; on an update the client already has it.
      out["id"] = nid;
    }
  });
  out["presets"] = presets_list(a.user_id);
  return out;
}

// Deletes only a preset of this account. A wrong id and someone else's id get the same not-found
// answer.
json Service::presets_delete(const Auth& a, const json& body) {
  std::string id = req_str(body, "id", 64);
  if (db_.exec("DELETE FROM presets WHERE id=? AND user_id=?", {id, a.user_id}) == 0)
    refuse(404, "PRESET_NOT_FOUND", "ไม่พบ Preset นี้");
  return {{"presets", presets_list(a.user_id)}};
}

// ---- gallery and media ----------------------------------------------------------------------

HttpResp Service::gallery(const std::string& game) {
  if (!rules::game_id(game) || !db_.one("SELECT 1 FROM games WHERE id=?", {game}))
    return fail_resp(404, "GAME_NOT_FOUND", "ไม่พบเกมนี้");
  json images = json::array();
  // The numbers 1 to 6 and the "-thumb" ending must match what media() accepts under
  // /kx-media/gallery; raising the count here alone would hand out links that answer 404.
  for (int i = 1; i <= 6; ++i) {
    std::string n = std::to_string(i);
    images.push_back({{"id", game + "-" + n},
                      {"url", media_url("/kx-media/gallery/" + game + "/" + n + ".png")},
                      {"thumb", media_url("/kx-media/gallery/" + game + "/" + n + "-thumb.png")},
                      {"name", game + "-" + n + ".png"},
                      {"w", 1280},
                      {"h", 720}});
  }
  struct Wish {
    int gift;
    const char *key, *name;
    int cost;
    const char *th, *en;
  };
  // The same wishes are sent for each game. The key becomes the icon's file name, and media()
  // accepts a gift name only if it passes rules::game_id, so a new key has to fit that rule.
  static const Wish wishes[] = {
      {5655, "rose", "Rose", 1, "ส่งกุหลาบ 1 ดอก = เปลี่ยนสนาม", "1 Rose = change the track"},
      {5827, "ice-cream", "Ice Cream Cone", 1, "ไอศกรีม = เร่งความเร็ว", "Ice cream = speed boost"},
      {6064, "gg", "GG", 1, "GG = เรียกพายุ", ""},
      {5269, "tiktok", "TikTok", 1, "โลโก้ TikTok = เริ่มรอบใหม่", "TikTok = new round"}};
  json wl = json::array();
  for (const auto& w : wishes)
    wl.push_back({{"gift", w.gift},
                  {"name", w.name},
                  {"cost", w.cost},
                  {"icon", media_url(std::string("/media/gifts/") + w.key + ".png")},
                  {"text", w.th},
                  {"text_en", w.en}});
  return json_resp({{"success", true}, {"images", images}, {"wishes", wl}});
}

// Splits the path into segments and matches them against a fixed set of shapes. Most pictures come
// from png() by key and size; avatars are the ones read from disk. Anything that fits no shape
// gets a 404.
HttpResp Service::media(const std::string& path) {
  auto not_found = [] { return fail_resp(404, "NOT_FOUND", "ไม่พบไฟล์"); };
  auto segs = [&] {
    std::vector<std::string> out;
    // Starts after the leading slash: "/media/games/abc/cover.png" gives "media", "games", "abc",
    // "cover.png". A doubled or trailing slash gives an empty segment, which changes the count or
    // fails the name checks.
    size_t pos = 1;
    while (pos <= path.size()) {
      size_t s = path.find('/', pos);
      if (s == std::string::npos) s = path.size();
      out.push_back(path.substr(pos, s - pos));
      pos = s + 1;
    }
    return out;
  }();
  auto png_resp = [&](const std::string& key, int w, int h) {
    HttpResp r;
    r.content_type = "image/png";
    r.body = png(key, w, h);
    r.headers.emplace_back("Cache-Control", "public, max-age=3600");
    return r;
  };
  // The minimum of 5 characters requires at least one before ".png", so a successful call leaves a
  // non-empty stem.
  auto strip_png = [](const std::string& f, std::string* stem) {
    if (f.size() < 5 || f.compare(f.size() - 4, 4, ".png") != 0) return false;
    *stem = f.substr(0, f.size() - 4);
    return true;
  };
  std::string stem;
  if (segs.size() == 4 && segs[0] == "media" && segs[1] == "games" && rules::game_id(segs[2]) &&
      strip_png(segs[3], &stem)) {
    if (stem == "cover") return png_resp("cover:" + segs[2], 480, 640);
    if (stem == "logo") return png_resp("logo:" + segs[2], 256, 256);
    // Matches "shot-1" to "shot-9": the prefix is 5 characters, so a length of 6 leaves room for
    // exactly one digit.
    if (stem.rfind("shot-", 0) == 0 && stem.size() == 6 && stem[5] >= '1' && stem[5] <= '9')
      return png_resp("shot:" + segs[2] + stem, 960, 540);
    return not_found();
  }
  if (segs.size() == 3 && segs[0] == "media" && segs[1] == "banners" &&
      strip_png(segs[2], &stem) && rules::game_id(stem))
    return png_resp("banner:" + stem, 1280, 400);
  if (segs.size() == 3 && segs[0] == "media" && segs[1] == "gifts" && strip_png(segs[2], &stem) &&
      rules::game_id(stem))
    return png_resp("gift:" + stem, 96, 96);
  if (segs.size() == 3 && segs[0] == "media" && segs[1] == "avatars") {
    const std::string& f = segs[2];
    auto dot = f.rfind('.');
    bool ok = dot != std::string::npos && dot > 0 && f.size() <= 80;
    // Everything before the last dot must be a letter, digit or hyphen. That rules out slashes and
    // further dots, so the name cannot lead out of the avatars folder, while names made by
    // avatar_upload, such as "12-" plus hex digits, pass.
    for (size_t i = 0; ok && i < dot; ++i)
      ok = std::isalnum(static_cast<unsigned char>(f[i])) || f[i] == '-';
    std::string ext = ok ? f.substr(dot + 1) : "";
    if (!ok || (ext != "png" && ext != "jpg" && ext != "webp")) return not_found();
    fs::path p = data_ / "avatars" / f;
    if (!fs::is_regular_file(p)) return not_found();
    HttpResp r;
    r.content_type = ext == "png" ? "image/png" : ext == "jpg" ? "image/jpeg" : "image/webp";
    r.file = p;
    r.headers.emplace_back("Cache-Control", "public, max-age=86400");
    // Tells the browser to keep to the declared type and not guess another from the uploaded
    // bytes.
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
  }
  if (segs.size() == 4 && segs[0] == "kx-media" && segs[1] == "gallery" &&
      rules::game_id(segs[2]) && strip_png(segs[3], &stem)) {
    // A thumbnail stem looks like "3-thumb": one digit and the 6 characters "-thumb", 7 in all.
    // The length is tested first, so compare never starts past the end of a short stem.
    bool thumb = stem.size() == 7 && stem.compare(1, 6, "-thumb") == 0;
    char n = stem.empty() ? '0' : stem[0];
    // The full picture and its thumbnail pass the same key to png() and differ only in the size
    // asked for.
    if ((stem.size() == 1 || thumb) && n >= '1' && n <= '6')
      return thumb ? png_resp("gallery:" + segs[2] + n, 320, 180)
                   : png_resp("gallery:" + segs[2] + n, 1280, 720);
  }
  return not_found();
}

// ---- releases -------------------------------------------------------------------------------

namespace {

// Compares versions in code because a text sort in SQL would put 1.10.0 before 1.9.0. Rows come in
// id order and >= lets an equal version replace the earlier one, so the row added last wins. Empty
// when the target has no release.
std::optional<Row> latest_release(Db& db, const std::string& target) {
  std::optional<Row> best;
  for (auto& r : db.query(
           "SELECT version, notes, pub_date, file_name, signature, platform FROM releases "
           "WHERE target=? ORDER BY id",
           {target}))
    if (!best || compare_versions(r.text(0), best->text(0)) >= 0) best = r;
  return best;
}

// The newest version with an entry for each platform it was published for: each launcher takes
// its own (a Linux launcher may also take the Windows installer and run it through Wine).
json manifest_json(Db& db, const std::string& target, const Row& latest,
                   const std::function<std::string(const Row&)>& file_url) {
  // Rows are visited in id order and keyed by platform, so if a platform was published twice for
  // this version, the later row's URL and signature are the ones sent.
  json platforms = json::object();
  for (auto& r : db.query(
           "SELECT version, notes, pub_date, file_name, signature, platform FROM releases "
           "WHERE target=? AND version=? ORDER BY id",
           {target, latest.text(0)}))
    platforms[r.text(5)] = {{"url", file_url(r)}, {"signature", r.text(4)}};
  return {{"version", latest.text(0)},
          {"notes", latest.is_null(1) ? json(nullptr) : json(latest.text(1))},
          {"pub_date", latest.text(2)},
          {"platforms", platforms}};
}

}  // namespace

// Gives the newest release of a game as a manifest. The lambda builds links in the form that
// release_file takes apart: target, version and file name, the last two percent-encoded.
HttpResp Service::release_manifest(const std::string& target) {
  if (!rules::game_id(target)) return fail_resp(404, "NOT_FOUND", "ไม่พบสิ่งที่ขอ");
  auto r = latest_release(db_, target);
  if (!r) return fail_resp(404, "NO_RELEASE", "เกมนี้ยังไม่มีไฟล์ติดตั้ง");
  return json_resp(manifest_json(db_, target, *r, [&](const Row& row) {
    return origin_ + "/releases/" + target + "/" + percent_encode(row.text(0)) + "/" +
           percent_encode(row.text(3));
  }));
}

// Undoes the encoding applied by release_manifest, then looks the file up by exact match. The path
// on disk comes from the database row, not from the request, so the URL can only select a file
// that was published.
HttpResp Service::release_file(const std::string& target, const std::string& version,
                               const std::string& file) {
  std::string v = percent_decode(version), f = percent_decode(file);
  auto r = db_.one(
      "SELECT file_path, size FROM releases WHERE target=? AND version=? AND file_name=?",
      {target, v, f});
  if (!r || !fs::is_regular_file(r->text(0))) return fail_resp(404, "NOT_FOUND", "ไม่พบไฟล์");
  HttpResp resp;
  resp.content_type = "application/octet-stream";
  // Setting file instead of body has the transport stream it from disk, so a large installer is
  // not loaded into memory here.
  resp.file = r->text(0);
  resp.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + f + "\"");
  return resp;
}

// Offers the newest launcher release if it is newer than the version in "v". A request without "v"
// gets the newest release whatever it runs; an equal or older release gives 204.
HttpResp Service::launcher_update(const HttpReq& req) {
  std::string current = query_param(req.query, "v");
  auto r = latest_release(db_, "@launcher");
  // No content = nothing newer to offer (the updater's usual convention).
  if (!r || (!current.empty() && compare_versions(r->text(0), current) <= 0)) {
    HttpResp none;
    none.status = 204;
    // HttpResp starts out with a JSON content type, which would be wrong on an answer that has no
    // body.
    none.content_type.clear();
    none.headers.emplace_back("Cache-Control", "no-store");
    return none;
  }
  return json_resp(manifest_json(db_, "@launcher", *r, [&](const Row& row) {
    return origin_ + "/files/TORVEX/" + percent_encode(row.text(0)) + "/" + percent_encode(row.text(3));
  }));
}

}  // namespace tvx::dev
