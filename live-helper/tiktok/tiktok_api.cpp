#include "live-helper/tiktok/tiktok_api.h"

#include <algorithm>
#include <cctype>

#include "core/percent_encoding.h"
#include "live-helper/tiktok/client_params.h"
#include "live-helper/tiktok/cookie_jar.h"

namespace tvx::live::tiktok {
namespace {

using nlohmann::json;

// TikTok sends ids as numbers or as text, depending on the endpoint and its age.
std::string id_text(const json& v) {
  // Text ids must be digits only and at most 32 characters. An empty result means "no id", and a
  // zero id counts as none in either form.
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s.size() > 32 || !std::all_of(s.begin(), s.end(), ::isdigit)) return "";
    return s == "0" ? "" : s;
  }
  if (v.is_number_integer() && v.get<int64_t>() > 0) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned() && v.get<uint64_t>() > 0) return std::to_string(v.get<uint64_t>());
  return "";
}

// Reads a count or code sent as a number or as text. Missing, unreadable and negative values all
// become 0, so callers cannot tell "absent" from "zero".
int64_t num(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number()) return std::max<int64_t>(0, it->get<int64_t>());
  if (it->is_string()) {
    try {
      return std::max<int64_t>(0, std::stoll(it->get<std::string>()));
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string text(const json& obj, const char* key, size_t max) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  std::string s = it->get<std::string>();
  if (s.size() > max) {
    // s[n] is the first byte to be cut off. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back. With max 4 and "abc" followed by a three-byte
    // character, s[4] is a continuation byte and s[3] a lead byte, so "abc" remains.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  return s;
}

const json& member(const json& obj, const char* key) {
  // A static empty object stands in for anything missing, so nested lookups can be chained and the
  // returned reference never dangles on that path. A found member still points into obj, which
  // must outlive it.
  static const json empty = json::object();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : empty;
}

std::string host_of(std::string_view url) {
  auto p = url.find("://");
  if (p == std::string_view::npos) return "";
  url.remove_prefix(p + 3);
  auto end = url.find_first_of("/?#");
  // With no path, query or fragment, end is npos and substr takes the whole rest. The port is
  // dropped and the host lowercased, so comparisons ignore both port and letter case.
  std::string_view hostport = url.substr(0, end);
  if (hostport.find('@') != std::string_view::npos) return "";  // no user info
  auto colon = hostport.rfind(':');
  std::string host(colon == std::string_view::npos ? hostport : hostport.substr(0, colon));
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace

bool normalise_username(std::string_view in, std::string* out) {
  while (!in.empty() && std::isspace(static_cast<unsigned char>(in.front()))) in.remove_prefix(1);
  while (!in.empty() && std::isspace(static_cast<unsigned char>(in.back()))) in.remove_suffix(1);
  while (!in.empty() && in.front() == '@') in.remove_prefix(1);
  // Length is checked after spaces and leading "@" signs are gone: " @@ab " passes as "ab", while
  // "@a" fails. On failure *out is left untouched.
  if (in.size() < 2 || in.size() > 24) return false;
  for (char c : in)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  out->assign(in);
  return true;
}


std::string with_query(const std::string& base, const std::map<std::string, std::string>& params) {
  std::string url = base;
  // A base that already has a query is extended: "p?x=1" with a=1 and b=2 gives "p?x=1&a=1&b=2".
  // The map keeps its keys sorted, so the same parameters give the same address.
  char sep = base.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : params) {
    url += sep;
    url += percent_encode(k) + "=" + percent_encode(v);
    sep = '&';
  }
  return url;
}

std::string room_lookup_url(const TikTokSettings& s, const std::string& username) {
  Params q = web_client_params(s);
  q["sourceType"] = "54";
  q["uniqueId"] = username;
  return with_query(s.web_origin + s.room_lookup_path, q);
}

std::vector<std::pair<std::string, std::string>> site_headers(const TikTokSettings& s) {
  return {{"Referer", s.web_origin + "/"}, {"Origin", s.web_origin}};
}

RoomLookup parse_room_lookup(long status, std::string_view body) {
  RoomLookup r;
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    r.error = status == 200 ? "TikTok answered something that is not JSON"
                            : "TikTok answered HTTP " + std::to_string(status);
    return r;
  }
  int64_t code = num(doc, "statusCode");
  const json& data = member(doc, "data");
  const json& user = member(data, "user");
  // 19881007: TikTok's "user does not exist"; an answer without a user means the same.
  if (code == 19881007 || (code == 0 && status == 200 && user.empty() && doc.contains("data"))) {
    r.state = RoomLookup::State::NoSuchUser;
    return r;
  }
  if (code != 0 || status != 200) {
    r.error = "TikTok: " + (text(doc, "message", 200).empty() ? "HTTP " + std::to_string(status)
                                                               : text(doc, "message", 200));
    return r;
  }
  const json& room = member(data, "liveRoom");
  r.room_id = user.contains("roomId") ? id_text(user["roomId"]) : "";
  int64_t room_status = num(room, "status");
  if (room_status == 0) room_status = num(user, "status");
  r.title = text(room, "title", 300);
  int64_t start = num(room, "startTime");
  r.started_at_ms = start > 0 && start < 100'000'000'000 ? start * 1000 : start;
  r.viewers = std::min<int64_t>(num(member(room, "liveRoomStats"), "userCount"), 1'000'000'000);
  // 4 is "ended"; every other status a room reports (2 live, and the states a running stream
  // passes through) is a stream to connect to. A room id without any status is not one.
  if (!r.room_id.empty() && room_status != 0 && room_status != 4) {
    r.state = RoomLookup::State::Live;
  } else {
    r.state = RoomLookup::State::NotLive;
    r.ended = !r.room_id.empty() && room_status == 4;
  }
  return r;
}

std::string gift_list_url(const TikTokSettings& s, const std::string& room_id) {
  Params q = web_client_params(s);
  if (!room_id.empty()) q["room_id"] = room_id;
  return with_query(s.webcast_origin + s.gift_list_path, q);
}

GiftList parse_gift_list(long status, std::string_view body) {
  GiftList out;
  json doc = json::parse(body, nullptr, false);
  const json& data = member(doc, "data");
  auto gifts = data.find("gifts");
  // A discarded document is not an object, so data is the static empty object and gifts is already
  // its end; the lookup above needs no earlier check.
  if (doc.is_discarded() || status != 200 || gifts == data.end() || !gifts->is_array()) {
    out.error = status == 200 ? "TikTok answered no gift catalogue" : "TikTok answered HTTP " + std::to_string(status);
    return out;
  }
  out.gifts = json::array();
  for (const auto& g : *gifts) {
    // Counts accepted gifts only, so skipped entries do not use up the limit of 2000.
    if (out.gifts.size() >= 2000) break;
    if (!g.is_object()) continue;
    std::string id = g.contains("id") ? id_text(g["id"]) : "";
    if (id.empty()) continue;
    std::string icon;
    const json& image = member(g, "image");
    if (auto urls = image.find("url_list"); urls != image.end() && urls->is_array() && !urls->empty() &&
                                            (*urls)[0].is_string())
      icon = (*urls)[0].get<std::string>().substr(0, 800);
    out.gifts.push_back({{"id", std::stoll(id)},
                         {"name", text(g, "name", 200)},
                         {"icon", icon},
                         {"diamond_count", std::min<int64_t>(num(g, "diamond_count"), 10'000'000)},
                         {"combo", g.value("combo", false) || num(g, "type") == 1}});
  }
  out.region = text(data, "region", 16);
  // The region may sit beside the gifts or in the top-level "extra" object; the first non-empty
  // one wins.
  if (out.region.empty()) out.region = text(member(doc, "extra"), "region", 16);
  return out;
}

std::string sign_fetch_url(const std::string& origin, const std::string& path, const std::string& room_id,
                           const std::string& username) {
  return with_query(origin + path, {{"client", "torvex"}, {"room_id", room_id}, {"unique_id", username}});
}

std::string euler_connect_url(const TikTokSettings& s, const std::string& room_id) {
  if (room_id.empty() || room_id.size() > 32 || !std::all_of(room_id.begin(), room_id.end(), ::isdigit)) return "";
  std::string path = s.euler_connect_path;
  if (auto at = path.find("{room_id}"); at != std::string::npos) path.replace(at, 9, room_id);
  return with_query(s.euler_origin + path, {{"client", "torvex"}, {"user_agent", s.user_agent}});
}

std::string sign_url_request(const std::string& origin, const std::string& path, const std::string& url,
                             const std::string& user_agent) {
  return with_query(origin + path, {{"client", "torvex"}, {"url", url}, {"user_agent", user_agent}});
}

std::string parse_signed_url(long status, std::string_view body, const std::string& unsigned_url, std::string* error) {
  json doc = json::parse(body, nullptr, false);
  if (status != 200 || !doc.is_object()) {
    *error = status == 200 ? "the sign answer is not JSON" : "HTTP " + std::to_string(status);
    return "";
  }
  const json& inner = member(doc, "response");
  std::string signed_url = text(doc, "signedUrl", 8192);
  if (signed_url.empty()) signed_url = text(inner, "signedUrl", 8192);
  if (signed_url.empty()) {
    *error = "the sign answer holds no signed address";
    return "";
  }
  // Only the address we asked for, with more parameters: never another host or scheme.
  auto origin_of = [](std::string_view u) {
    auto p = u.find("://");
    if (p == std::string_view::npos) return std::string();
    auto end = u.find_first_of("/?#", p + 3);
    return std::string(u.substr(0, end));
  };
  if (origin_of(signed_url) != origin_of(unsigned_url) || origin_of(signed_url).rfind("https://", 0) != 0 ||
      host_of(signed_url).empty()) {
    *error = "the sign answer names another host";
    return "";
  }
  return signed_url;
}

std::vector<std::pair<std::string, std::string>> parse_route_cookies(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!header.empty() && out.size() < kMaxCookies) {
    auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    std::string name, value;
    if (!parse_set_cookie(pair, &name, &value) || value.empty()) continue;
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "path" || lower == "domain" || lower == "max-age" || lower == "samesite") continue;  // attributes
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == name; });
    if (same != out.end())
      same->second = value;
    else
      out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

std::string merge_cookie_header(std::string_view jar_header, const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> all = parse_route_cookies(jar_header);
  for (const auto& cookie : extra) {
    // Named apart: clang 14 cannot capture a structured binding in a lambda.
    const std::string& name = cookie.first;
    const std::string& value = cookie.second;
    auto same = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.first == name; });
    if (same != all.end())
      same->second = value;
    else if (all.size() < kMaxCookies)
      all.emplace_back(name, value);
  }
  std::string out;
  for (const auto& [name, value] : all) {
    std::string piece = (out.empty() ? "" : "; ") + name + "=" + value;
    if (out.size() + piece.size() > kMaxCookieHeader) break;
    out += piece;
  }
  return out;
}

namespace {
// A host matches itself and its subdomains.
bool on_push_hosts(const TikTokSettings& s, const std::string& host) {
  for (const auto& allowed : s.push_hosts) {
    if (host == allowed) return true;
    // The character before the matching suffix must be a dot: for an allowed "b.c", "a.b.c" passes
    // and "ab.c" does not. Hosts arrive here in lower case, so entries with capitals would not
    // match.
    if (host.size() > allowed.size() + 1 && host.compare(host.size() - allowed.size(), allowed.size(), allowed) == 0 &&
        host[host.size() - allowed.size() - 1] == '.')
      return true;
  }
  return false;
}
}  // namespace

bool push_host_allowed(const TikTokSettings& s, std::string_view url) {
  if (url.rfind("wss://", 0) != 0) return false;
  std::string host = host_of(url);
  return !host.empty() && on_push_hosts(s, host);
}

bool cookie_host(const TikTokSettings& s, std::string_view url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("wss://", 0) != 0) return false;
  std::string host = host_of(url);
  if (host.empty()) return false;
  // The web and webcast hosts must match exactly; only the push hosts extend to their subdomains.
  return host == host_of(s.web_origin) || host == host_of(s.webcast_origin) || on_push_hosts(s, host);
}

}  // namespace tvx::live::tiktok
