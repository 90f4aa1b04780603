// TikTok's cookies: what a Set-Cookie value leaves in the jar, and the jar's bounds.
#include <gtest/gtest.h>

#include "live-helper/tiktok/cookie_jar.h"
#include "live-helper/tiktok/tiktok_api.h"
#include "live-helper/tiktok/tiktok_settings.h"

namespace tvx::live::tiktok {
namespace {

// Each row hands one raw Set-Cookie value to parse_set_cookie and states the verdict and, when
// accepted, the name and value left behind. Attributes after the first semicolon stay out of the
// value, except that a Max-Age of zero or below empties it, whatever the letter case.
TEST(CookieJar, SetCookieValuesTable) {
  struct Case {
    const char* header;
    bool ok;
    const char* name;
    const char* value;
  };
  // One byte past the limit and made of plain letters, so only its length can cause the refusal.
  const std::string long_value(kMaxCookieValue + 1, 'v');
  const Case cases[] = {
      {"ttwid=1%7Cabc; Path=/; Domain=.tiktok.com; Secure; HttpOnly", true, "ttwid", "1%7Cabc"},
      {" a = b ", true, "a", "b"},
      {"q=\"quoted\"; Path=/", true, "q", "quoted"},
      {"gone=x; Max-Age=0", true, "gone", ""},
      {"gone=x; max-age=-1", true, "gone", ""},
      {"kept=x; Max-Age=10", true, "kept", "x"},
      {"noequals; Path=/", false, "", ""},
      {"=novalue", false, "", ""},
      {"bad name=x", false, "", ""},
      {"inj=a\r\nX-Evil: 1", false, "", ""},
      {"c=a,b", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string n, v;
    EXPECT_EQ(parse_set_cookie(c.header, &n, &v), c.ok) << c.header;
    // On refusal nothing is promised about n and v, so they are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(n, c.name) << c.header;
    EXPECT_EQ(v, c.value) << c.header;
  }
  std::string n, v;
  EXPECT_FALSE(parse_set_cookie("big=" + long_value, &n, &v));
}

TEST(CookieJar, ReplacesRemovesAndStaysBounded) {
  CookieJar jar;
  jar.absorb({"ttwid=1; Path=/", "csrf=a"});
  // A replaced cookie keeps its place: ttwid still comes before csrf in the header afterwards.
  jar.absorb({"ttwid=2"});
  EXPECT_EQ(jar.header(), "ttwid=2; csrf=a");
  jar.absorb({"csrf=x; Max-Age=0"});
  EXPECT_EQ(jar.header(), "ttwid=2");

  std::vector<std::string> flood;
  // About 100 kB offered in one batch. Count and joined header size are checked separately, since
  // meeting one bound does not imply the other.
  for (int i = 0; i < 200; ++i) flood.push_back("c" + std::to_string(i) + "=" + std::string(500, 'z'));
  jar.absorb(flood);
  EXPECT_LE(jar.size(), kMaxCookies);
  EXPECT_LE(jar.header().size(), kMaxCookieHeader);
  // The cookie held before the flood must survive it, so making room by dropping the oldest would
  // fail here.
  EXPECT_NE(jar.header().find("ttwid=2"), std::string::npos);
  jar.clear();
  EXPECT_EQ(jar.header(), "");
}

TEST(CookieJar, OnlyTikTokHostsGetThem) {
  TikTokSettings s;
  EXPECT_TRUE(cookie_host(s, "https://www.tiktok.com/api-live/user/room/?x=1"));
  EXPECT_TRUE(cookie_host(s, "https://webcast.tiktok.com/webcast/gift/list/"));
  EXPECT_TRUE(cookie_host(s, "wss://webcast16-ws-useast1a.tiktok.com/webcast/im/push/v2/"));
  EXPECT_FALSE(cookie_host(s, "https://sign.torvex.gg/webcast/fetch/"));
  EXPECT_FALSE(cookie_host(s, "https://tiktok.eulerstream.com/webcast/fetch/"));
  // The host is right but the scheme is not encrypted, which is enough to refuse.
  EXPECT_FALSE(cookie_host(s, "http://www.tiktok.com/"));
  // The suffix match has to respect the dot before the domain.
  EXPECT_FALSE(cookie_host(s, "https://eviltiktok.com/"));
  EXPECT_FALSE(cookie_host(s, "https://user@www.tiktok.com/"));
}

}  // namespace
}  // namespace tvx::live::tiktok
