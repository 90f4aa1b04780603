#pragma once
// Pure readers of TikTok's HTTP answers (room lookup, gift catalogue) and the URLs asked for.
// No I/O: the client hands in status codes and bodies.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "live-helper/tiktok/tiktok_settings.h"

namespace tvx::live::tiktok {

// TikTok user names: letters, digits, "_" and "." (2-24); a leading "@" is dropped.
bool normalise_username(std::string_view in, std::string* out);

std::string with_query(const std::string& base, const std::map<std::string, std::string>& params);

struct RoomLookup {
  enum class State { Live, NotLive, NoSuchUser, Bad };
  State state = State::Bad;
  bool ended = false;  // the room exists but its stream has ended
  std::string room_id;
  std::string title;
  int64_t started_at_ms = 0;
  int64_t viewers = 0;
  std::string error;  // for Bad
};

std::string room_lookup_url(const TikTokSettings& s, const std::string& username);
RoomLookup parse_room_lookup(long status, std::string_view body);
// The headers a page of the TikTok site sends with its requests (Referer, Origin).
std::vector<std::pair<std::string, std::string>> site_headers(const TikTokSettings& s);

std::string gift_list_url(const TikTokSettings& s, const std::string& room_id);
// {gifts: [{id, name, icon, diamond_count, combo}], region}; null gifts and `error` when the
// answer is not a catalogue.
struct GiftList {
  nlohmann::json gifts;
  std::string region;
  std::string error;
};
GiftList parse_gift_list(long status, std::string_view body);

// The signed room fetch on one route (the sign server or the backup).
// The route's key travels in the "x-api-key" header, never in the address.
std::string sign_fetch_url(const std::string& origin, const std::string& path,
                           const std::string& room_id, const std::string& username);

// The backup route's current form: the room in the path, the client's name and User-Agent
// as parameters. Empty when the room id is not a number.
std::string euler_connect_url(const TikTokSettings& s, const std::string& room_id);

// A sign route's request to sign `url` (a TikTok address), and the signed address read from its
// answer: empty with `error` when the answer holds none or names another host than `url`'s.
std::string sign_url_request(const std::string& origin, const std::string& path, const std::string& url,
                             const std::string& user_agent);
std::string parse_signed_url(long status, std::string_view body, const std::string& unsigned_url,
                             std::string* error);

// The cookies a sign route hands over for the push socket ("x-set-tt-cookie": "a=1; b=2"),
// as name/value pairs; pairs a Cookie header cannot carry are dropped, the count is bounded.
std::vector<std::pair<std::string, std::string>> parse_route_cookies(std::string_view header);
// `jar_header` ("a=1; b=2") with `extra` added, a name in both taking the extra value.
std::string merge_cookie_header(std::string_view jar_header,
                                const std::vector<std::pair<std::string, std::string>>& extra);

// Whether a push server address is a wss:// URL on an allowed host.
bool push_host_allowed(const TikTokSettings& s, std::string_view url);

// Whether TikTok's cookies belong with a request to `url`: TikTok's own hosts (the web and
// webcast origins' hosts and the push hosts) yes, a third party such as a sign route no.
bool cookie_host(const TikTokSettings& s, std::string_view url);

}  // namespace tvx::live::tiktok
