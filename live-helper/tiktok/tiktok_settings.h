#pragma once
// Where the TikTok LIVE client finds TikTok and the sign routes. Defaults are the real
// services; the launcher config file (TORVEX_CONFIG) overrides them member by member under
// its "tiktok" object (the devserver writes loopback values there), plus the shared `caFile`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tvx::live::tiktok {

struct TikTokSettings {
  // Room lookup by user name: <webOrigin><roomLookupPath>?uniqueId=NAME&aid=1988&sourceType=54
  std::string web_origin = "https://www.tiktok.com";
  std::string room_lookup_path = "/api-live/user/room/";
  // Webcast HTTP API (the gift catalogue).
  std::string webcast_origin = "https://webcast.tiktok.com";
  std::string gift_list_path = "/webcast/gift/list/";
  // The publisher's sign server: answers the signed room fetch (a webcast response in
  // protobuf) for a room; HTTP 429 when its daily quota is spent.
  std::string sign_origin = "https://sign.torvex.gg";
  std::string sign_fetch_path = "/webcast/fetch/";
  // Signs a TikTok address (the gift catalogue's): GET <origin><path>?url=..&client=..&user_agent=..
  // answers {"signedUrl": ...} (at the top or under "response"), cookies in "x-set-tt-cookie".
  std::string sign_url_path = "/webcast/sign_url/";
  std::string sign_api_key;
  // The public backup route (Euler Stream's sign API), used when the sign server is down:
  // GET <origin><connect path with {room_id}>?client=..&user_agent=.. with the key in
  // "x-api-key"; it answers the fetch result and, in "x-set-tt-cookie", the cookies the push
  // socket must present.
  std::string euler_origin = "https://tiktok.eulerstream.com";
  std::string euler_connect_path = "/webcast/rooms/{room_id}/connect";
  std::string euler_sign_url_path = "/webcast/sign_url";
  std::string euler_api_key;
  // Hosts the push WebSocket may be on (the fetch result names it); a host matches itself
  // and its subdomains. Anything else is refused, so a bad sign answer cannot send us elsewhere.
  std::vector<std::string> push_hosts = {"tiktok.com", "tiktokv.com", "tiktokv.us", "tiktokv.eu"};
  std::string user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36";
  // What the web client reports of itself (client_params.h), and per-parameter overrides
  // of its table: a value replaces the table's, an empty value drops the parameter.
  std::string language = "th-TH";
  std::string region = "TH";
  std::string time_zone = "Asia/Bangkok";
  std::map<std::string, std::string> client_params;
  std::map<std::string, std::string> push_params;
  std::string ca_file;  // extra trusted authority on top of the system's (launcher's `caFile`)

  // Timing of the connection's life; tests shorten these.
  int64_t not_live_poll_ms = 15000;
  int64_t reconnect_min_ms = 1000;
  int64_t reconnect_max_ms = 30000;
  int64_t heartbeat_ms = 10000;     // when the server does not say
  int64_t request_timeout_ms = 10000;
  int64_t silence_timeout_ms = 45000;  // no frame at all for this long = a dead socket
};

// Reads the "tiktok" object and `caFile` of the launcher config file's JSON; members with a
// wrong type keep their defaults (and are named in `warnings` when given).
TikTokSettings tiktok_settings_from(const nlohmann::json& config_file,
                                    std::vector<std::string>* warnings = nullptr);

}  // namespace tvx::live::tiktok
