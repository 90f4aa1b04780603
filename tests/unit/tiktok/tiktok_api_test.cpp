// TikTok's HTTP answers read by pure functions: room lookup, gift catalogue, names, hosts.
#include <gtest/gtest.h>

#include "live-helper/tiktok/client_params.h"
#include "live-helper/tiktok/tiktok_api.h"

namespace tvx::live::tiktok {
namespace {

// Feeds each row's HTTP status and body to parse_room_lookup and compares state, room id and ended
// flag. A Live answer needs both a usable id and a status that is not an end: the row with status
// 2 but the id "../../x" comes back NotLive with an empty id.
TEST(TikTokApi, RoomLookupTable) {
  using S = RoomLookup::State;
  // ended is kept apart from state because NotLive has several causes. Of these rows, just the one
  // with liveRoom status 4 sets it; a user with no status at all is NotLive without having ended.
  struct Case {
    const char* name;
    long status;
    std::string body;
    S state;
    std::string room_id;
    bool ended;
  };
  // The "live" row has to stay first, since cases[0] is parsed again after the loop. The rows also
  // fix where the status comes from: liveRoom gives it, and the user's own status serves when
  // liveRoom is absent. The 429 row has a good statusCode in its body, yet the HTTP status alone
  // makes it Bad.
  std::vector<Case> cases = {
      {"live", 200,
       R"({"statusCode":0,"data":{"user":{"roomId":"7311","status":2},"liveRoom":{"status":2,"title":"Hi","startTime":1700000000,"liveRoomStats":{"userCount":12}}}})",
       S::Live, "7311", false},
      {"numeric room id", 200, R"({"statusCode":0,"data":{"user":{"roomId":7311},"liveRoom":{"status":2}}})", S::Live,
       "7311", false},
      {"ended", 200, R"({"statusCode":0,"data":{"user":{"roomId":"7311"},"liveRoom":{"status":4}}})", S::NotLive,
       "7311", true},
      {"live in another state", 200, R"({"statusCode":0,"data":{"user":{"roomId":"7311"},"liveRoom":{"status":3}}})",
       S::Live, "7311", false},
      {"status from the user", 200, R"({"statusCode":0,"data":{"user":{"roomId":"7311","status":1}}})", S::Live, "7311",
       false},
      {"room id without any status", 200, R"({"statusCode":0,"data":{"user":{"roomId":"7311"}}})", S::NotLive, "7311",
       false},
      {"never streamed", 200, R"({"statusCode":0,"data":{"user":{"roomId":""}}})", S::NotLive, "", false},
      {"no such user", 200, R"({"statusCode":19881007,"message":"user_not_found","data":{}})", S::NoSuchUser, "",
       false},
      {"html", 200, "<html>captcha</html>", S::Bad, "", false},
      {"rate limited", 429, R"({"statusCode":0})", S::Bad, "", false},
      {"wrong types", 200, R"({"statusCode":0,"data":{"user":{"roomId":{"x":1}},"liveRoom":{"status":"2"}}})",
       S::NotLive, "", false},
      {"hostile id", 200, R"({"statusCode":0,"data":{"user":{"roomId":"../../x"},"liveRoom":{"status":2}}})",
       S::NotLive, "", false},
  };
  for (const auto& c : cases) {
    // The EXPECT checks let the loop run on after a failure, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    RoomLookup r = parse_room_lookup(c.status, c.body);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.room_id, c.room_id);
    EXPECT_EQ(r.ended, c.ended);
  }
  RoomLookup live = parse_room_lookup(200, cases[0].body);
  EXPECT_EQ(live.title, "Hi");
  // startTime arrives in seconds and is kept in milliseconds: 1700000000 becomes 1700000000000.
  EXPECT_EQ(live.started_at_ms, 1700000000000);
  EXPECT_EQ(live.viewers, 12);
}

// Of the four array entries two survive: the object without an id and the bare 7 are skipped
// without failing the list. Ids come out as numbers even when sent as text, so "8" becomes 8.
TEST(TikTokApi, GiftList) {
  auto g = parse_gift_list(
      200, R"({"data":{"region":"TH","gifts":[{"id":5655,"name":"Rose","diamond_count":1,"combo":true,
      "image":{"url_list":["https://x/rose.png"]}},{"name":"no id"},7,{"id":"8","name":"Ball","type":2}]}})");
  ASSERT_TRUE(g.error.empty());
  // An ASSERT, because the lines below index both gifts and would read past the end of a shorter
  // list.
  ASSERT_EQ(g.gifts.size(), 2u);
  EXPECT_EQ(g.gifts[0]["id"], 5655);
  // The icon is taken from the image's url_list.
  EXPECT_EQ(g.gifts[0]["icon"], "https://x/rose.png");
  EXPECT_EQ(g.gifts[0]["combo"], true);
  EXPECT_EQ(g.gifts[1]["id"], 8);
  EXPECT_EQ(g.region, "TH");
  EXPECT_FALSE(parse_gift_list(200, "<html>").error.empty());
  // The body is well formed here, so the error has to come from the HTTP status.
  EXPECT_FALSE(parse_gift_list(500, R"({"data":{"gifts":[]}})").error.empty());
}

TEST(TikTokApi, NamesAndHosts) {
  std::string out;
  // Surrounding spaces and both leading @ signs are stripped before the name is checked.
  EXPECT_TRUE(normalise_username(" @@demo.streamer_1 ", &out));
  EXPECT_EQ(out, "demo.streamer_1");
  // The list covers both length bounds, as one letter is too short and these 25 are too long,
  // along with spaces, slashes and letters outside ASCII.
  for (const char* bad : {"", "@", "a", "has space", "x/../y", "ชื่อไทย", "abcdefghijklmnopqrstuvwxy"})
    EXPECT_FALSE(normalise_username(bad, &out)) << bad;

  // With default settings a push address must use wss, and its host must be tiktok.com or a
  // subdomain of it.
  TikTokSettings s;
  EXPECT_TRUE(push_host_allowed(s, "wss://webcast16-ws-useast1a.tiktok.com/webcast/im/push/v2/"));
  EXPECT_TRUE(push_host_allowed(s, "wss://tiktok.com:443/x"));
  EXPECT_FALSE(push_host_allowed(s, "ws://webcast.tiktok.com/"));
  // A plain suffix comparison would accept this host; the match has to begin at a dot.
  EXPECT_FALSE(push_host_allowed(s, "wss://eviltiktok.com/"));
  EXPECT_FALSE(push_host_allowed(s, "wss://tiktok.com.evil.net/"));
  // What stands before the @ is user information, so the host to be judged is evil.net.
  EXPECT_FALSE(push_host_allowed(s, "wss://tiktok.com@evil.net/"));
  // A host named in the settings is accepted as well, whatever port the address carries.
  s.push_hosts = {"127.0.0.1"};
  EXPECT_TRUE(push_host_allowed(s, "wss://127.0.0.1:4443/webcast/im/push/v2/"));

  // Values are percent-encoded, so an & inside a value cannot start a new parameter, and a space
  // becomes %20 rather than a plus sign.
  EXPECT_EQ(with_query("https://h/p", {{"a", "x y"}, {"b", "&"}}), "https://h/p?a=x%20y&b=%26");
  // caFile sits at the top level, the other keys under "tiktok". The text in notLivePollMs has the
  // wrong type, so that field keeps its default and adds the single warning counted below.
  auto cfg = nlohmann::json::parse(R"({"caFile":"/ca.pem","tiktok":{"webOrigin":"https://127.0.0.1:9",
    "pushHosts":["127.0.0.1"],"notLivePollMs":"oops"}})");
  std::vector<std::string> warnings;
  TikTokSettings t = tiktok_settings_from(cfg, &warnings);
  EXPECT_EQ(t.web_origin, "https://127.0.0.1:9");
  EXPECT_EQ(t.ca_file, "/ca.pem");
  EXPECT_EQ(t.push_hosts, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(t.not_live_poll_ms, TikTokSettings{}.not_live_poll_ms);
  EXPECT_EQ(warnings.size(), 1u);
  // A config that is not an object gives the defaults, and the warnings argument may be left out.
  EXPECT_EQ(tiktok_settings_from(nlohmann::json::array()).web_origin, "https://www.tiktok.com");
}

TEST(TikTokApi, RequestsCarryTheWebClientsParametersFromOneTable) {
  TikTokSettings s;
  s.user_agent = "Mozilla/5.0 (Windows NT 10.0) Chrome/143.0.0.0";
  Params web = web_client_params(s);
  // The version is the user agent without its leading "Mozilla/".
  EXPECT_EQ(web.at("browser_version"), "5.0 (Windows NT 10.0) Chrome/143.0.0.0");
  // web[k] inserts an empty value for a missing key, so an absent parameter fails here just as an
  // empty one does.
  for (const char* k : {"aid", "app_name", "device_platform", "browser_language", "browser_platform", "browser_name",
                        "tz_name", "app_language", "webcast_language", "screen_width", "cookie_enabled"})
    EXPECT_FALSE(web[k].empty()) << k;
  EXPECT_GE(web.size(), 25u);
  // The push set starts from the browser's parameters and lays its own values over them.
  Params push = push_client_params(s);
  const std::pair<const char*, const char*> own[] = {
      {"identity", "audience"}, {"live_id", "12"}, {"resp_content_type", "protobuf"}, {"did_rule", "3"},
      {"sup_ws_ds_opt", "1"}, {"heartbeat_duration", "0"}, {"history_comment_count", "6"}, {"client_enter", "1"},
      {"device_platform", "web"}, {"compress", "gzip"}};
  for (const auto& [k, v] : own) EXPECT_EQ(push[k], v) << k;
  EXPECT_EQ(push.at("tz_name"), web.at("tz_name"));  // the browser's set is in the push address too

  // Settings replace a value or drop a parameter; every request follows.
  s.client_params = {{"tz_name", "Europe/Berlin"}, {"history_len", ""}};
  // push_params changes the push address; client_params above reaches the lookup and the push
  // address alike.
  s.push_params = {{"live_id", "13"}};
  EXPECT_EQ(web_client_params(s).at("tz_name"), "Europe/Berlin");
  // An empty value in the settings removes the parameter instead of sending it empty.
  EXPECT_EQ(web_client_params(s).count("history_len"), 0u);
  EXPECT_EQ(push_client_params(s).at("live_id"), "13");
  std::string lookup = room_lookup_url(s, "demo");
  EXPECT_NE(lookup.find("tz_name=Europe%2FBerlin"), std::string::npos) << lookup;
  EXPECT_NE(lookup.find("uniqueId=demo"), std::string::npos);
  EXPECT_NE(gift_list_url(s, "7").find("browser_platform=Win32"), std::string::npos);
  auto headers = site_headers(s);
  ASSERT_EQ(headers.size(), 2u);
  // Referer ends in a slash and Origin does not; their order in the list is checked too.
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Referer", "https://www.tiktok.com/"}));
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Origin", "https://www.tiktok.com"}));
}

TEST(TikTokApi, BackupRouteAddressAndItsCookies) {
  TikTokSettings s;
  s.user_agent = "UA/1 (x)";
  EXPECT_EQ(euler_connect_url(s, "7311"),
            "https://tiktok.eulerstream.com/webcast/rooms/7311/connect?client=torvex&user_agent=UA%2F1%20%28x%29");
  // The id becomes part of the path, so anything but digits gives an empty address instead of a
  // URL.
  for (const char* bad : {"", "73/../1", "abc", "1 2"}) EXPECT_EQ(euler_connect_url(s, bad), "") << bad;

  struct Case {
    const char* header;
    std::vector<std::pair<std::string, std::string>> cookies;
  };
  // For a repeated name the last value wins, and cookie attributes such as Path and Max-Age are
  // not taken for cookies. In the row of bad pairs, a space in the name, a comma in the value, an
  // empty name and an empty value each drop that pair alone, leaving ok=1.
  const Case cases[] = {
      {"ttwid=abc; tt-target-idc=useast5", {{"ttwid", "abc"}, {"tt-target-idc", "useast5"}}},
      {"ttwid=abc;msToken=z9", {{"ttwid", "abc"}, {"msToken", "z9"}}},
      {"ttwid=old; ttwid=new", {{"ttwid", "new"}}},
      {"ttwid=abc; Path=/; Domain=.tiktok.com; Max-Age=60", {{"ttwid", "abc"}}},
      {"bad name=1; x=a,b; =v; empty=; ok=1", {{"ok", "1"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_route_cookies(c.header), c.cookies) << c.header;

  // The route's cookies join the jar's; the route's value wins for a name in both.
  EXPECT_EQ(merge_cookie_header("ttwid=lookup; sid=1", {{"ttwid", "route"}, {"idc", "u5"}}),
            "ttwid=route; sid=1; idc=u5");
  // With an empty jar the result must not begin with a separator.
  EXPECT_EQ(merge_cookie_header("", {{"ttwid", "route"}}), "ttwid=route");
  EXPECT_EQ(merge_cookie_header("a=1", {}), "a=1");
}

}  // namespace
}  // namespace tvx::live::tiktok
