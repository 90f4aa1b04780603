#include "devserver/schema.h"

#include <string>

#include "devserver/util.h"

namespace tvx::dev {
namespace {

void v1_tables(Db& db) {
  db.exec_script(R"SQL(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT UNIQUE COLLATE NOCASE,
  pw_hash TEXT,
  avatar_file TEXT,
  tiktok TEXT,
  tiktok_change_at INTEGER,
  roblox TEXT,
  discord_id TEXT UNIQUE,
  discord_name TEXT,
  max_devices INTEGER NOT NULL DEFAULT 2,
  banned INTEGER NOT NULL DEFAULT 0,
  ban_reason TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE devices (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  hwid TEXT NOT NULL,
  first_seen INTEGER NOT NULL,
  PRIMARY KEY (user_id, hwid)
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  hwid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE reset_codes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX reset_codes_user ON reset_codes(user_id);
CREATE TABLE discord_requests (
  state_hash TEXT PRIMARY KEY,
  purpose TEXT NOT NULL,
  port INTEGER,
  challenge TEXT,
  hwid TEXT,
  user_id INTEGER,
  created_at INTEGER NOT NULL,
  done INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE discord_tickets (
  ticket_hash TEXT PRIMARY KEY,
  challenge TEXT NOT NULL,
  hwid TEXT NOT NULL,
  discord_id TEXT NOT NULL,
  discord_name TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE categories (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, name_en TEXT, visible INTEGER NOT NULL DEFAULT 1,
  ord INTEGER NOT NULL
);
CREATE TABLE games (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL, tagline TEXT NOT NULL, description TEXT NOT NULL,
  product_name TEXT NOT NULL, exe TEXT,
  platform TEXT NOT NULL DEFAULT 'desktop',
  status TEXT NOT NULL DEFAULT 'online',
  badge TEXT,
  ord INTEGER NOT NULL,
  categories TEXT NOT NULL DEFAULT '[]',
  screenshots INTEGER NOT NULL DEFAULT 3,
  video TEXT,
  restricted INTEGER NOT NULL DEFAULT 0,
  access_message TEXT
);
CREATE TABLE game_access (
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  allowed INTEGER NOT NULL,
  PRIMARY KEY (game_id, user_id)
);
CREATE TABLE banners (
  id TEXT PRIMARY KEY, title TEXT NOT NULL, subtitle TEXT, game TEXT, url TEXT, ord INTEGER NOT NULL
);
CREATE TABLE releases (
  id INTEGER PRIMARY KEY,
  target TEXT NOT NULL,            -- a game id, or '@launcher'
  version TEXT NOT NULL,
  notes TEXT,
  pub_date TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  signature TEXT NOT NULL,         -- Base64 of the minisign signature file text
  created_at INTEGER NOT NULL,
  UNIQUE (target, version)
);
CREATE TABLE launches (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  game_id TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX launches_user_at ON launches(user_id, at);
CREATE TABLE usage_daily (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  game TEXT NOT NULL,              -- '' = time in the launcher
  seconds INTEGER NOT NULL,
  PRIMARY KEY (user_id, day, game)
);
CREATE TABLE live_sessions (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_key INTEGER NOT NULL,     -- microseconds at the stream's own start, else when first seen
  started_at INTEGER NOT NULL,
  last_at INTEGER NOT NULL,
  seconds INTEGER NOT NULL,
  peak_viewers INTEGER NOT NULL,
  diamonds INTEGER NOT NULL,
  likes INTEGER NOT NULL,
  tiktok TEXT,
  PRIMARY KEY (user_id, stream_key)
);
CREATE TABLE presets (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX presets_user ON presets(user_id, created_at);
)SQL");
}

// Inserts fixed ids, so it needs the tables of the first step and fails on the primary keys if
// they are already there.
void v2_demo_catalogue(Db& db) {
  struct Cat {
    const char *id, *name, *name_en;
    int visible;
  };
  // The array order becomes the display number: "action" gets 0 and "staff" gets 4. "staff" has no
  // English name and is the one category marked not visible.
  const Cat cats[] = {{"action", "แอ็กชัน", "Action", 1},
                      {"racing", "แข่งรถ", "Racing", 1},
                      {"party", "ปาร์ตี้", "Party", 1},
                      {"adventure", "ผจญภัย", "Adventure", 1},
                      {"staff", "ทดสอบภายใน", nullptr, 0}};
  int ord = 0;
  // A null name_en is turned into SQL NULL before any std::string is made, because building one
  // from a null pointer is undefined.
  for (const auto& c : cats)
    db.exec("INSERT INTO categories(id,name,name_en,visible,ord) VALUES(?,?,?,?,?)",
            {c.id, c.name, c.name_en ? Value(std::string(c.name_en)) : Value(nullptr),
             int64_t{c.visible}, int64_t{ord++}});

  // exe and badge may be null and are stored as NULL; cats is JSON text that goes into the column
  // unchanged.
  struct Game {
    const char *id, *name, *tagline, *desc, *product, *exe, *platform, *status, *badge, *cats;
    int restricted;
  };
  // The rows cover different states on purpose of variety: online, maintenance and coming_soon, a
  // Roblox game without an exe, and a restricted one.
  const Game games[] = {
      {"neon-drift", "Neon Drift", "ดริฟต์ใต้แสงนีออนกับคนดูไลฟ์",
       "เกมแข่งรถดริฟต์ที่คนดูส่งของขวัญเพื่อเปลี่ยนสนามได้ทันที", "Neon Drift", "NeonDrift",
       "desktop", "online", "hot", R"(["racing","action"])", 0},
      {"sky-forge", "Sky Forge", "สร้างเกาะลอยฟ้าร่วมกับผู้ชม",
       "ตีเหล็ก สร้างเกาะ และป้องกันฐานจากพายุที่ผู้ชมเรียกมา", "Sky Forge", "SkyForge",
       "desktop", "online", "updated", R"(["adventure"])", 0},
      {"iron-tide", "Iron Tide", "สงครามเรือเหล็กกลางพายุ",
       "บังคับกองเรือรบฝ่าคลื่นยักษ์ ระหว่างปิดปรับปรุงจะเล่นไม่ได้", "Iron Tide", "IronTide",
       "desktop", "maintenance", nullptr, R"(["action"])", 0},
      {"star-hollow", "Star Hollow", "หมู่บ้านใต้ดวงดาว — เร็วๆ นี้",
       "เกมผจญภัยสบายๆ ที่กำลังจะเปิดให้เล่น", "Star Hollow", "StarHollow", "desktop",
       "coming_soon", "new", R"(["adventure"])", 0},
      {"block-party", "Block Party", "ปาร์ตี้บล็อกบน Roblox",
       "มินิเกมปาร์ตี้สำหรับไลฟ์บน Roblox", "Block Party", nullptr, "roblox", "online", "recommended",
       R"(["party"])", 0},
      {"vault-zero", "Vault Zero", "ห้องนิรภัยสำหรับผู้ได้รับสิทธิ์",
       "เกมทดสอบที่เปิดให้เฉพาะบัญชีที่ได้รับสิทธิ์", "Vault Zero", "VaultZero", "desktop",
       "online", nullptr, R"(["action","staff"])", 1},
  };
  // Games are numbered apart from categories, so the count starts again at 0.
  ord = 0;
  // Columns left out of the insert take their defaults, so each game gets 3 screenshots and no
  // video. Only a restricted game, here vault-zero, gets an access message.
  for (const auto& g : games)
    db.exec(
        "INSERT INTO games(id,name,tagline,description,product_name,exe,platform,status,badge,ord,"
        "categories,restricted,access_message) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {g.id, g.name, g.tagline, g.desc, g.product, g.exe ? Value(std::string(g.exe)) : Value(nullptr),
         g.platform, g.status, g.badge ? Value(std::string(g.badge)) : Value(nullptr),
         int64_t{ord++}, g.cats, int64_t{g.restricted},
         g.restricted ? Value(std::string("เกมนี้เปิดให้เฉพาะบัญชีที่ได้รับสิทธิ์")) : Value(nullptr)});

  // The game column must repeat an id from the list above. It has no foreign key, so the database
  // would accept a misspelled one.
  db.exec("INSERT INTO banners(id,title,subtitle,game,url,ord) VALUES(?,?,?,?,?,?)",
          {"b-neon", "Neon Drift ซีซันใหม่", "สนามใหม่และรถใหม่ให้ผู้ชมเลือก", "neon-drift", nullptr,
           int64_t{0}});
  db.exec("INSERT INTO banners(id,title,subtitle,game,url,ord) VALUES(?,?,?,?,?,?)",
          {"b-sky", "Sky Forge อัปเดตแล้ว", "เกาะใหม่ พายุใหม่", "sky-forge", nullptr, int64_t{1}});
  // This banner leads to a web page instead of a game: game is NULL and url is set, the reverse of
  // the two before it.
  db.exec("INSERT INTO banners(id,title,subtitle,game,url,ord) VALUES(?,?,?,?,?,?)",
          {"b-site", "ชุมชน TORVEX", "พูดคุยกับผู้เล่นคนอื่น", nullptr, "https://torvex.gg/community",
           int64_t{2}});
}

// A release is per platform: a game may have a Windows installer and a Linux one of the same
// version. Earlier rows get the platform their file was served as (a tar archive is a Linux
// launcher package; anything else was served as a Windows installer).
void v3_release_platforms(Db& db) {
  db.exec_script(R"SQL(
CREATE TABLE releases_v3 (
  id INTEGER PRIMARY KEY,
  target TEXT NOT NULL,            -- a game id, or '@launcher'
  version TEXT NOT NULL,
  platform TEXT NOT NULL,          -- 'windows-x86_64' or 'linux-x86_64'
  notes TEXT,
  pub_date TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  signature TEXT NOT NULL,         -- Base64 of the minisign signature file text
  created_at INTEGER NOT NULL,
  UNIQUE (target, version, platform)
);
INSERT INTO releases_v3(id,target,version,platform,notes,pub_date,file_name,file_path,size,signature,created_at)
  SELECT id,target,version,
         CASE WHEN file_name LIKE '%.tar' OR file_name LIKE '%.tar.gz' OR file_name LIKE '%.tgz'
              THEN 'linux-x86_64' ELSE 'windows-x86_64' END,
         notes,pub_date,file_name,file_path,size,signature,created_at FROM releases;
DROP TABLE releases;
ALTER TABLE releases_v3 RENAME TO releases;
)SQL");
}

}  // namespace

std::vector<std::function<void(Db&)>> migrations() {
  return {v1_tables, v2_demo_catalogue, v3_release_platforms};
}

// All rows go into one transaction, which spares a commit per row when the count is large. A count
// of zero or less adds nothing and answers 0.
int generate_games(Db& db, int count) {
  int added = 0;
  db.transaction([&] {
    // After the demo catalogue the highest ord is 5, so the first generated game gets 6. COALESCE
    // turns the NULL of an empty table into 0, and numbering then starts at 1.
    auto row = db.one("SELECT COALESCE(MAX(ord),0) FROM games");
    int64_t ord = row ? row->i64(0) + 1 : 0;
    // Numbering goes on from how many generated games exist: with 3 present, the next is
    // gen-00004. This relies on their ids running from 1 without gaps, as the id is the primary
    // key.
    auto existing = db.one("SELECT COUNT(*) FROM games WHERE id LIKE 'gen-%'");
    int64_t base = existing ? existing->i64(0) : 0;
    static const char* cats[] = {R"(["action"])", R"(["racing"])", R"(["party"])",
                                 R"(["adventure"])"};
    // The two null entries leave a third of the generated games without a badge.
    static const char* badges[] = {"hot", "new", "updated", "recommended", nullptr, nullptr};
    for (int i = 0; i < count; ++i) {
      int64_t n = base + i + 1;
      char id[32];
      // Zero padding keeps text order equal to number order up to 99999. Larger numbers just grow
      // longer, and the buffer holds even the longest 64-bit value.
      std::snprintf(id, sizeof id, "gen-%05lld", static_cast<long long>(n));
      std::string name = "Generated Game " + std::to_string(n);
      std::string exe = "GenGame" + std::to_string(n);
      // The remainders spread badges and categories evenly: game 1 gets "new" and racing, game 6
      // gets "hot" and party. The combination repeats after 12 games.
      const char* badge = badges[n % 6];
      db.exec(
          "INSERT INTO games(id,name,tagline,description,product_name,exe,platform,status,badge,"
          "ord,categories) VALUES(?,?,?,?,?,?,'desktop','online',?,?,?)",
          {std::string(id), name, "เกมตัวอย่างหมายเลข " + std::to_string(n),
           "เกมที่สร้างขึ้นสำหรับทดสอบแคตตาล็อกขนาดใหญ่", name, exe,
           badge ? Value(std::string(badge)) : Value(nullptr), ord++, std::string(cats[n % 4])});
      ++added;
    }
  });
  return added;
}

}  // namespace tvx::dev
