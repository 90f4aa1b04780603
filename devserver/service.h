#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/db.h"
#include "devserver/minisign.h"
#include "devserver/throttle.h"

namespace tvx::dev {

class ClientProfile;
namespace speech {
class StandIn;
}
namespace tiktok {
class StandIn;
}

using json = nlohmann::json;

struct HttpReq {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", raw
  std::string content_type;
  std::string session_header;  // x-tvx-session
  std::string hwid_header;     // x-tvx-hwid
  std::string admin_header;    // x-tvx-admin (the TikTok stand-in's admin calls)
  std::string api_key_header;  // x-api-key (the sign routes' stand-ins)
  std::string origin_header;   // Origin
  std::string referer_header;  // Referer
  std::string user_agent;      // User-Agent
  std::string range;           // the Range header
  std::string peer;            // the client's address
  std::string body;
};

struct HttpResp {
  unsigned status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  std::filesystem::path file;  // when set, the body is this file, streamed from disk
  uint64_t file_offset = 0;                // with `file`: where the body starts
  std::optional<uint64_t> file_length;     // with `file`: how much of it (else to its end)
  std::vector<std::pair<std::string, std::string>> headers;
};

// Everything the server answers, independent of the transport. Thread-safe: handlers run
// on several I/O threads; the database serialises its own calls.
class Service {
 public:
  Service(std::filesystem::path data_dir, Db& db, SigningKey key, std::string launch_key,
          std::string origin);

  HttpResp handle(const HttpReq& req);
  // Largest request body accepted for this path (the avatar upload has its own larger cap).
  static uint64_t body_limit(std::string_view path);
  // What to answer from the header alone, before any of the body is read: a request whose
  // session travels in its headers (the avatar upload) is refused here when it has none.
  std::optional<HttpResp> before_body(const HttpReq& head);
  // Requests that hash a password: run on their own small pool, not the I/O threads.
  static bool hashes_password(std::string_view path);
  // Writes heartbeat figures gathered in memory to the database.
  void flush();

  const std::string& origin() const { return origin_; }
  // The TikTok stand-in answers its own paths first; it also names the live channels.
  void set_tiktok(tiktok::StandIn* stand_in) { tiktok_ = stand_in; }
  tiktok::StandIn* tiktok() const { return tiktok_; }
  void set_speech(speech::StandIn* stand_in) { speech_ = stand_in; }
  void set_client_profile(ClientProfile* profile) { profile_ = profile; }
  speech::StandIn* speech() const { return speech_; }

 private:
  struct Auth {
    int64_t user_id = 0;
    std::string token_hash;
    std::string hwid;
  };

  HttpResp api(const HttpReq& req, const std::string& sub);
  json route_post(const std::string& sub, json& body, const HttpReq& req);
  Auth authenticate(const std::string& token, const std::string& hwid);
  Auth auth_from_body(const json& body);

  json account_json(int64_t user_id);
  json games_json(std::optional<int64_t> user_id);
  json categories_json();
  json banners_json();
  std::string new_session(int64_t user_id, const std::string& hwid);
  void check_device(int64_t user_id, const std::string& hwid);
  json sign_in_answer(int64_t user_id, const std::string& hwid, bool created);

  json login(const json& body, const std::string& peer);
  json register_user(const json& body);
  json forgot(const json& body);
  json reset(const json& body);
  json beat(const Auth& a, const json& body);
  json account_update(const Auth& a, const json& body);
  json account_tiktok(const Auth& a, const json& body);
  json account_roblox(const Auth& a, const json& body);
  HttpResp avatar_upload(const HttpReq& req);
  json discord_start(const json& body);
  json discord_finish(const json& body);
  json discord_link(const Auth& a);
  json discord_unlink(const Auth& a);
  json launch(const Auth& a, const json& body);
  json launch_verify(const json& body);
  json test_target(const Auth& a);
  json stats(const Auth& a, const json& body);
  json presets_list(int64_t user_id);
  json presets_save(const Auth& a, const json& body);
  json presets_delete(const Auth& a, const json& body);

  HttpResp gallery(const std::string& game);
  HttpResp media(const std::string& path);
  HttpResp release_manifest(const std::string& target);
  HttpResp release_file(const std::string& target, const std::string& version,
                        const std::string& file);
  HttpResp launcher_update(const HttpReq& req);
  HttpResp discord_page(const HttpReq& req, const std::string& sub);

  std::string media_url(const std::string& path) const { return origin_ + path; }
  std::string png(const std::string& key, int w, int h);

  std::filesystem::path data_;
  Db& db_;
  SigningKey key_;
  std::string launch_key_;
  std::string origin_;
  std::string pubkey_b64_;
  tiktok::StandIn* tiktok_ = nullptr;
  speech::StandIn* speech_ = nullptr;
  ClientProfile* profile_ = nullptr;

  // Heartbeats are gathered in memory and written in one transaction per flush.
  // A figure the client counts from 0 on every connection (a restarted live helper starts
  // again): a drop begins a new segment and the earlier ones are kept.
  struct Tally {
    int64_t base = 0, last = 0;
    int64_t add(int64_t v) {
      if (v < last) base += last;
      last = v;
      return base + last;
    }
  };
  struct Live {
    int64_t key = 0, started_at = 0, last_at = 0, seconds = 0, peak = 0, diamonds = 0, likes = 0;
    int64_t stream_at = 0;  // the stream's own start (seconds) as the client reports it; 0 unknown
    Tally diamond_tally, like_tally;
    std::string tiktok;
    bool on = false;
    bool dirty = false;
  };
  // A launch pass handed out and not yet seen in use: the launch counts once the game is seen
  // running (a heartbeat naming it, or the game checking its pass), so a pass given for a
  // pre-game check that failed or was cancelled counts for nothing.
  struct Pass {
    std::string game, nonce;
    int64_t expires = 0;
  };
  std::optional<Pass> take_pass(int64_t user, const std::string& game, const std::string& nonce,
                                int64_t now);  // under beat_mu_
  void start_live(int64_t user, Live& l, int64_t stream_at, int64_t now);  // under beat_mu_
  std::mutex beat_mu_;
  std::unordered_map<std::string, int64_t> last_beat_;  // session hash → time
  std::unordered_map<std::string, std::string> beat_game_;  // session hash → game last reported
  std::unordered_map<int64_t, std::vector<Pass>> passes_;   // user → passes not yet used
  std::map<std::tuple<int64_t, std::string, std::string>, int64_t> pending_usage_;
  std::unordered_map<int64_t, Live> live_;
  std::vector<std::pair<int64_t, Live>> ended_;  // streams that stopped since the last flush
  std::mutex flush_mu_;

  LoginThrottle throttle_;

  std::mutex art_mu_;
  std::unordered_map<std::string, std::string> art_;
};

}  // namespace tvx::dev
