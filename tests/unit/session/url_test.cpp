/*
 * Tables of inputs and results for the host parser, the URL parser and the allow-list check built
 * on such hosts. The host table fixes the normal form a host is brought to, the URL table shows
 * where the host begins and ends, and the link table shows which parsed links are let through. The
 * last test covers the suffix rule that ties a host to a site.
 */
#include <gtest/gtest.h>

#include "host/session/links.h"
#include "host/session/url.h"

namespace tvx {
namespace {

const std::vector<std::string> kSites = {"torvex.gg",  "quillon.gg", "discord.com",
                                         "discord.gg", "tiktok.com", "roblox.com",
                                         "youtube.com", "youtu.be"};

// In an IPv6 host the longest run of zero groups is shortened: 1:0:0:2:0:0:0:3 has runs of two and
// three, so the second one becomes "::". An IPv4 tail turns into two hex groups, 192.168 into c0a8
// and 0.1 into 1.
TEST(UrlParser, Hosts) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"torvex.gg", "torvex.gg"},
      {"TorVex.GG", "torvex.gg"},
      {"torvex%2Egg", "torvex.gg"},
      {"%74orvex.gg", "torvex.gg"},
      {"b\xC3\xBC" "cher.torvex.gg", "xn--bcher-kva.torvex.gg"},
      {"\xEF\xBD\x94orvex.gg", "torvex.gg"},  // full-width "t" maps to "t"
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"torvex.gg.", "torvex.gg."},
      {"exa mple.com", std::nullopt},
      {"a<b.com", std::nullopt},
      {"%zz.com", std::nullopt},  // a "%" that survives decoding
      {"torvex.gg%2Fevil.com", std::nullopt},
      {"torvex.gg%00.evil.com", std::nullopt},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"1.256", "1.0.1.0"},
      {"0x", "0.0.0.0"},
      {"1.2.3.4.5", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"09.1", std::nullopt},
      {"foo.09", std::nullopt},
      {"foo.0x", std::nullopt},
      {"1..2", std::nullopt},
      {"4294967296", std::nullopt},
      {"1.2.3.4.example", "1.2.3.4.example"},
      {"[::1]", "[::1]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[2001:DB8::]", "[2001:db8::]"},
      {"[::1", std::nullopt},
      {"[:1]", std::nullopt},
      {"[1::2::3]", std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", std::nullopt},
      {"[::1.2.3]", std::nullopt},
      {"[::01.2.3.4]", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_host(in), want) << in;
}

TEST(UrlParser, Authority) {
  // Rows with parses set to false leave the other fields blank, since they are not compared.
  struct Case {
    std::string url;
    bool parses;
    std::string scheme, username, password, host;
    std::optional<uint16_t> port;
  };
  // A port equal to the scheme's default is dropped after its number is read, so 0443 on https
  // gives none, while 80 on https is kept. A backslash ends the authority just as a slash does,
  // which makes torvex.gg the host of "torvex.gg\@evil.com". Otherwise the last "@" ends the user
  // part, so "a@b@" gives the user name a%40b.
  const Case cases[] = {
      {"https://torvex.gg/x?y#z", true, "https", "", "", "torvex.gg", std::nullopt},
      {"HTTPS://TORVEX.GG", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg:443/", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg:0443", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg:/", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg:80", true, "https", "", "", "torvex.gg", 80},
      {"http://torvex.gg:80", true, "http", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg:65536", false, "", "", "", "", std::nullopt},
      {"https://torvex.gg:4a", false, "", "", "", "", std::nullopt},
      {"https://u:p@torvex.gg", true, "https", "u", "p", "torvex.gg", std::nullopt},
      {"https://a@b@torvex.gg", true, "https", "a%40b", "", "torvex.gg", std::nullopt},
      {"https://:@torvex.gg", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://torvex.gg\\@evil.com", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://evil.com#@torvex.gg", true, "https", "", "", "evil.com", std::nullopt},
      {"https://evil.com?@torvex.gg", true, "https", "", "", "evil.com", std::nullopt},
      {"https://torvex.gg@evil.com", true, "https", "torvex.gg", "", "evil.com", std::nullopt},
      {"https:torvex.gg", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https:\\\\/torvex.gg", true, "https", "", "", "torvex.gg", std::nullopt},
      {"  https://tor\tvex.g\ng  ", true, "https", "", "", "torvex.gg", std::nullopt},
      {"https://[::1]:8443", true, "https", "", "", "[::1]", 8443},
      {"https://", false, "", "", "", "", std::nullopt},
      {"https://u@", false, "", "", "", "", std::nullopt},
      {"https://:443", false, "", "", "", "", std::nullopt},
      {"torvex.gg", false, "", "", "", "", std::nullopt},
      {"1https://torvex.gg", false, "", "", "", "", std::nullopt},
      {"javascript:alert(1)", true, "javascript", "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_url(c.url);
    // Stops at the first wrong outcome, so the fields below are read only from a link that parsed.
    ASSERT_EQ(got.has_value(), c.parses) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->scheme, c.scheme) << c.url;
    EXPECT_EQ(got->username, c.username) << c.url;
    EXPECT_EQ(got->password, c.password) << c.url;
    EXPECT_EQ(got->host, c.host) << c.url;
    EXPECT_EQ(got->port, c.port) << c.url;
  }
}

TEST(LinkCheck, AllowList) {
  // The base is 18 characters long, so 2030 more reach the accepted length of 2048 and 2031 exceed
  // it by one.
  const std::string base = "https://torvex.gg/";
  // A link needs https, no explicit port, no user name or password, and a host on one of the
  // sites. The parsed host decides, not the text: "torvex.gg\@evil.com" passes and
  // "evil.com\@torvex.gg" does not. The parser keeps a trailing dot, so "torvex.gg." matches no
  // site.
  const std::pair<std::string, bool> cases[] = {
      {"https://torvex.gg", true},
      {"https://www.torvex.gg/news", true},
      {"https://a.b.discord.com/x", true},
      {"https://youtu.be/abc", true},
      {"https://eviltorvex.gg", false},  // look-alike suffix without the dot
      {"https://torvex.gg.evil.com", false},
      {"https://torvex.gg.", false},
      {"http://torvex.gg", false},
      {"https://torvex.gg:8443/", false},
      {"https://torvex.gg:443/", true},  // the default port is no explicit port
      {"https://user@torvex.gg", false},
      {"https://:pw@torvex.gg", false},
      {"https://TORVEX.GG/Page", true},
      {base + std::string(2048 - base.size(), 'a'), true},
      {base + std::string(2049 - base.size(), 'a'), false},
      {"https://torvex.gg\\@evil.com", true},
      {"https://evil.com#@torvex.gg", false},
      {"https://evil.com\\@torvex.gg", false},
      {"https://torvex%2Egg/", true},
      {"https://torvex.gg%2F@evil.com", false},
      {"https://evil.com%2F.torvex.gg", false},
      {"https://127.0.0.1/", false},
      {"https://[::1]/", false},
      {"javascript:alert(1)//torvex.gg", false},
      {"wss://torvex.gg", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(link_allowed(url, kSites), ok) << url;
}

TEST(LinkCheck, SiteMatch) {
  EXPECT_TRUE(host_matches_site("torvex.gg", "torvex.gg"));
  EXPECT_TRUE(host_matches_site("a.torvex.gg", "torvex.gg"));
  // A subdomain needs a dot before the site name; a plain suffix test would accept this host.
  EXPECT_FALSE(host_matches_site("atorvex.gg", "torvex.gg"));
  // The dot alone is not enough, as the label before it must not be empty.
  EXPECT_FALSE(host_matches_site(".torvex.gg", "torvex.gg"));
  // An empty string is a suffix of any host, so an empty site has to be ruled out explicitly.
  EXPECT_FALSE(host_matches_site("torvex.gg", ""));
}

}  // namespace
}  // namespace tvx
