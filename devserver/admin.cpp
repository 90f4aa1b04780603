// `torvex-devserver --data DIR admin <verb>`: operator commands on the database, safe to run
// while the server is up (SQLite WAL; the server reads accounts and catalogue per request).
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "devserver/admin_client.h"
#include "devserver/app.h"
#include "devserver/rules.h"
#include "devserver/schema.h"
#include "devserver/servertap/admin_verbs.h"
#include "devserver/tiktok/admin_verbs.h"
#include "devserver/util.h"

namespace tvx::dev {
namespace fs = std::filesystem;

namespace {

using admin::Args;
using admin::Usage;

Args parse(const std::vector<std::string>& v, const std::vector<std::string>& switches) {
  return admin::parse_args(v, switches);
}

std::string need(const Args& a, const std::string& k) { return a.need(k); }

// Turns a username into the row id the other tables use. An unknown name throws Usage, so a verb
// stops here before it changes anything.
int64_t user_id(Db& db, const std::string& username) {
  auto r = db.one("SELECT id FROM users WHERE username=?", {username});
  if (!r) throw Usage("no such user: " + username);
  return r->i64(0);
}

void require_game(Db& db, const std::string& id) {
  if (!db.one("SELECT 1 FROM games WHERE id=?", {id})) throw Usage("no such game: " + id);
}

// The platform a published file is for, unless the publisher says: a tar archive or a Linux
// executable is for Linux, anything else (a Windows installer) for Windows.
std::string platform_of_file(const fs::path& file) {
  std::string name = file.filename().string();
  // The name must be longer than the ending, so a file called just ".tar" does not count as an
  // archive. "game.tar.gz" matches the second ending.
  for (std::string_view end : {".tar", ".tar.gz", ".tgz"})
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
      return "linux-x86_64";
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape. A file shorter than four bytes fails the gcount test and falls through to Windows.
  if (in.gcount() == 4 && std::string_view(head, 4) == "\x7f" "ELF") return "linux-x86_64";
  return "windows-x86_64";
}

// Publishes a file for a game id or for "@launcher". All checks come first, then copy, signature
// and database row in that order, so a row exists only when its file and signature do. If signing
// fails, the copied file stays without a row, and the same command can be run again because the
// copy overwrites.
int publish(const DataFolder& data, Db& db, const std::string& target, const Args& a) {
  std::string version = need(a, "version");
  if (!rules::version(version)) throw Usage("bad version: " + version);
  fs::path src = need(a, "file");
  if (!fs::is_regular_file(src)) throw Usage("not a file: " + src.string());
  std::string platform = a.has("platform") ? a.get("platform") : platform_of_file(src);
  if (platform != "windows-x86_64" && platform != "linux-x86_64")
    throw Usage("platform must be windows-x86_64 or linux-x86_64");
  // A version may be published once per platform, so the Windows and Linux builds of 1.2.0 can
  // stand side by side.
  if (db.one("SELECT 1 FROM releases WHERE target=? AND version=? AND platform=?", {target, version, platform}))
    throw Usage(target + " " + version + " (" + platform + ") is already published");
  std::string name = src.filename().string();
  if (!rules::product_name(name) || name.size() > 120) throw Usage("bad file name: " + name);
  // Both platforms share one version folder. Without this check, a Linux file with the same name
  // as the Windows one would replace it on disk, and the older row's size and signature would no
  // longer fit.
  if (db.one("SELECT 1 FROM releases WHERE target=? AND version=? AND file_name=?", {target, version, name}))
    throw Usage(target + " " + version + " already has a file named " + name);
  // The launcher's target name is mapped to a plain folder name; a game uses its id, as in
  // releases/neon-drift/1.2.0.
  fs::path dir = data.dir / "releases" / (target == "@launcher" ? "launcher" : target) / version;
  fs::create_directories(dir);
  fs::path dest = dir / name;
  fs::path tmp = dir / (name + ".part");
  // Copied under a temporary name in the same folder and then renamed, so dest never holds a
  // half-copied file.
  fs::copy_file(src, tmp, fs::copy_options::overwrite_existing);
  fs::rename(tmp, dest);
  // One clock reading serves the signature text, pub_date and created_at, so the three agree.
  int64_t now = now_seconds();
  std::string error;
  // Signs the copy at dest, not src, so the signature fits the stored bytes even if the source
  // file changes meanwhile.
  auto sig = sign_file(data.key, dest,
                       "timestamp:" + std::to_string(now) + "\tfile:" + name + "\thashed", &error);
  if (!sig) throw std::runtime_error(error);
  // The signature is kept twice: as a .minisig file beside the release and in base64 in the row
  // below.
  write_file_atomic(dest.string() + ".minisig", *sig);
  db.exec(
      "INSERT INTO releases(target,version,platform,notes,pub_date,file_name,file_path,size,"
      "signature,created_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
      {target, version, platform, a.has("notes") ? Value(a.get("notes")) : Value(nullptr),
       iso_time(now), name, dest.string(), static_cast<int64_t>(fs::file_size(dest)), base64(*sig), now});
  std::cout << "published " << target << " " << version << " for " << platform << " ("
            << fs::file_size(dest) << " bytes)\n";
  return 0;
}

// Runs the verb in v[0]. Each branch parses its own options, checks them and returns 0 when done.
// Bad input throws Usage, which run_verb turns into exit code 2; other exceptions give 1.
int dispatch(const DataFolder& data, Db& db, const std::vector<std::string>& v) {
  const std::string& verb = v.at(0);
  if (verb == "add-user") {
    Args a = parse(v, {});
    std::string u = need(a, "username"), pw = need(a, "password");
    if (!rules::username(u)) throw Usage("bad username");
    if (!rules::password(pw)) throw Usage("password must be 8-128 characters");
    std::optional<std::string> email, tiktok;
    if (a.has("email")) {
      email = a.get("email");
      if (!rules::email(*email)) throw Usage("bad email");
    }
    if (a.has("tiktok")) {
      // The form that rules::tiktok returns is stored, not the text as typed; an empty result
      // means the name was refused.
      tiktok = rules::tiktok(a.get("tiktok"));
      if (!tiktok) throw Usage("bad TikTok name");
    }
    int64_t max_devices = 2;
    if (a.has("max-devices")) max_devices = std::stoll(a.get("max-devices"));
    // Looked up before the insert so that the operator gets a message naming the clash. The email
    // is checked only when one was given.
    if (db.one("SELECT 1 FROM users WHERE username=?", {u})) throw Usage("user exists: " + u);
    if (email && db.one("SELECT 1 FROM users WHERE email=?", {*email}))
      throw Usage("email in use: " + *email);
    db.exec(
        "INSERT INTO users(username,email,pw_hash,tiktok,tiktok_change_at,max_devices,created_at) "
        "VALUES(?,?,?,?,NULL,?,?)",
        {u, email ? Value(*email) : Value(nullptr), admin_hash_password(pw),
         tiktok ? Value(*tiktok) : Value(nullptr), max_devices, now_seconds()});
    std::cout << "added user " << u << " (id " << db.last_insert_id() << ")\n";
    return 0;
  }
  if (verb == "ban" || verb == "unban") {
    Args a = parse(v, {});
    int64_t id = user_id(db, need(a, "username"));
    // A ban without --reason stores NULL, so the reason of an earlier ban does not linger.
    // Unbanning clears the reason too.
    if (verb == "ban")
      db.exec("UPDATE users SET banned=1, ban_reason=? WHERE id=?",
              {a.has("reason") ? Value(a.get("reason")) : Value(nullptr), id});
    else
      db.exec("UPDATE users SET banned=0, ban_reason=NULL WHERE id=?", {id});
    std::cout << verb << " " << a.get("username") << "\n";
    return 0;
  }
  if (verb == "reset-devices") {
    Args a = parse(v, {});
    int64_t id = user_id(db, need(a, "username"));
    // Both deletes share a transaction, so the devices are never gone while the user's sessions
    // remain.
    db.transaction([&] {
      db.exec("DELETE FROM devices WHERE user_id=?", {id});
      db.exec("DELETE FROM sessions WHERE user_id=?", {id});
    });
    std::cout << "devices cleared\n";
    return 0;
  }
  if (verb == "expire-codes") {
    Args a = parse(v, {});
    int64_t id = user_id(db, need(a, "username"));
    // Sets the expiry one second into the past, which ends unused codes at once without deleting
    // them. Used codes keep their old time.
    db.exec("UPDATE reset_codes SET expires_at=? WHERE user_id=? AND used=0",
            {now_seconds() - 1, id});
    std::cout << "codes expired\n";
    return 0;
  }
  if (verb == "publish") {
    Args a = parse(v, {});
    std::string game = need(a, "game");
    require_game(db, game);
    return publish(data, db, game, a);
  }
  // No require_game here: "@launcher" is a release target, not a row in games.
  if (verb == "publish-launcher") return publish(data, db, "@launcher", parse(v, {}));
  if (verb == "set-status") {
    Args a = parse(v, {});
    std::string game = need(a, "game"), status = need(a, "status");
    if (status != "online" && status != "maintenance" && status != "coming_soon")
      throw Usage("status must be online, maintenance or coming_soon");
    require_game(db, game);
    db.exec("UPDATE games SET status=? WHERE id=?", {status, game});
    std::cout << game << " is " << status << "\n";
    return 0;
  }
  if (verb == "set-access") {
    // These five names stand alone; --game, --username and --message still take the next argument
    // as their value.
    Args a = parse(v, {"open", "restricted", "allow", "deny", "clear"});
    std::string game = need(a, "game");
    require_game(db, game);
    if (a.has("username")) {
      int64_t id = user_id(db, a.get("username"));
      // The three tests are added up as numbers, so none gives 0 and two give 2; only exactly one
      // passes.
      if (a.has("allow") + a.has("deny") + a.has("clear") != 1)
        throw Usage("give one of --allow, --deny, --clear with --username");
      // Clearing removes the user's own row for this game, which is different from a row that
      // denies. The upsert below lets --deny follow an earlier --allow: the same row's allowed
      // goes from 1 to 0.
      if (a.has("clear"))
        db.exec("DELETE FROM game_access WHERE game_id=? AND user_id=?", {game, id});
      else
        db.exec(
            "INSERT INTO game_access(game_id,user_id,allowed) VALUES(?,?,?) ON CONFLICT(game_id,"
            "user_id) DO UPDATE SET allowed=excluded.allowed",
            {game, id, int64_t{a.has("allow")}});
    } else {
      // Equal means both or neither was given, and both cases are refused.
      if (a.has("open") == a.has("restricted")) throw Usage("give --open or --restricted");
      // COALESCE keeps the stored message when --message is absent, so switching between open and
      // restricted does not lose it.
      db.exec("UPDATE games SET restricted=?, access_message=COALESCE(?, access_message) WHERE id=?",
              {int64_t{a.has("restricted")},
               a.has("message") ? Value(a.get("message")) : Value(nullptr), game});
    }
    std::cout << "access of " << game << " updated\n";
    return 0;
  }
  if (verb == "generate-catalog") {
    Args a = parse(v, {});
    int n = std::stoi(need(a, "count"));
    if (n < 1 || n > 100000) throw Usage("--count must be 1..100000");
    std::cout << "added " << generate_games(db, n) << " games\n";
    return 0;
  }
  if (verb == "seed-usage") {
    // A known history for report tests and benchmarks: N days ending today (UTC) of launcher
    // time, play time on the first demo games, a launch every third day and one live stream.
    Args a = parse(v, {});
    int64_t id = user_id(db, need(a, "username"));
    int n = std::stoi(need(a, "days"));
    if (n < 1 || n > 800) throw Usage("--days must be 1..800");
    const char* games[] = {"neon-drift", "sky-forge", "iron-tide"};
    int64_t now = now_seconds();
    // One transaction around the whole loop; otherwise each insert for up to 800 days would be
    // committed on its own.
    db.exec("BEGIN");
    for (int i = 0; i < n; ++i) {
      // Day 0 is today, and each step goes back 86400 seconds.
      int64_t at = now - static_cast<int64_t>(i) * 86400;
      std::string day = utc_day(at);
      // Spreads the days between 600 and 7799 seconds without randomness, so each run gives the
      // same figures: 600 for i = 0, then 600 + 719 = 1319, then 600 + 1438 = 2038.
      int64_t app = 600 + (static_cast<int64_t>(i) * 7919) % 7200;
      // The empty game name marks launcher time. The upsert sets the seconds instead of adding
      // them, so seeding the same day twice does not double it; the launches and the live stream
      // are plain inserts.
      db.exec("INSERT INTO usage_daily(user_id,day,game,seconds) VALUES(?,?,'',?) ON CONFLICT(user_id,day,game) "
              "DO UPDATE SET seconds=excluded.seconds", {id, day, app});
      // Games rotate by day, and each gets half of that day's launcher time, so i = 1 gives
      // sky-forge 659 seconds.
      const char* g = games[i % 3];
      db.exec("INSERT INTO usage_daily(user_id,day,game,seconds) VALUES(?,?,?,?) ON CONFLICT(user_id,day,game) "
              "DO UPDATE SET seconds=excluded.seconds", {id, day, std::string(g), app / 2});
      // Since i % 3 is 0 here, g is the first game each time. Seven days give launches for i = 0,
      // 3 and 6.
      if (i % 3 == 0) db.exec("INSERT INTO launches(user_id,game_id,at) VALUES(?,?,?)", {id, std::string(g), at - 60});
    }
    // The stream began two hours ago and ended one hour ago, which matches its 3600 seconds.
    db.exec("INSERT INTO live_sessions(user_id,stream_key,started_at,last_at,seconds,peak_viewers,diamonds,likes) "
            "VALUES(?,?,?,?,3600,321,4500,12000)", {id, now * 1000000, now - 7200, now - 3600});
    db.exec("COMMIT");
    std::cout << "seeded " << n << " days for user " << id << "\n";
    return 0;
  }
  if (verb == "outbox") {
    // A missing outbox prints nothing and still counts as success.
    auto text = read_whole_file(data.dir / "outbox.jsonl");
    std::cout << (text ? *text : "");
    return 0;
  }
  throw Usage("unknown verb: " + verb);
}

}  // namespace

// The TikTok and ServerTap verbs are picked out first and get only the data folder, not the
// database. The rest go through dispatch inside run_verb, so their exceptions become exit codes.
// Calling it without a verb lists the names and returns 2.
int run_admin(const DataFolder& data, Db& db, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "admin: verbs: add-user ban unban reset-devices expire-codes publish "
                 "publish-launcher set-status set-access generate-catalog seed-usage outbox, and the TikTok "
                 "stand-in's tiktok-start tiktok-end tiktok-push tiktok-generate tiktok-drop "
                 "tiktok-sign tiktok-state, and the ServerTap stand-in's servertap-state servertap-clear "
                 "servertap-mode\n";
    return 2;
  }
  if (tiktok::is_tiktok_verb(args[0])) return tiktok::run_tiktok_verb(data.dir, args);
  if (servertap::is_servertap_verb(args[0])) return servertap::run_servertap_verb(data.dir, args);
  return admin::run_verb(args[0], [&] { return dispatch(data, db, args); });
}

}  // namespace tvx::dev
