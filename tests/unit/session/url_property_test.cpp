/*
 * Feeds randomly damaged links to the URL parser and to the allow-list check, and compares what
 * the two say about the same string. Each round changes a seed link one to four times, parses it,
 * checks the host of a special scheme, and then requires that an allowed link also parsed to an
 * https host of the site.
 */
#include <gtest/gtest.h>

#include <random>

#include "host/session/discord.h"
#include "host/session/links.h"
#include "host/session/url.h"

namespace tvx {
namespace {

// Mutated links: whatever comes out must be a fixed point of the host parser, carry no
// character a host may not hold, and agree with the allow-list decision.
TEST(UrlParser, MutatedInputsKeepTheInvariants) {
  const std::vector<std::string> seeds = {
      "https://torvex.gg/a?b#c", "https://u:p@www.torvex.gg:443/x", "https://[::ffff:1.2.3.4]/",
      "https://0x7f.1/", "https://b\xC3\xBC" "cher.torvex.gg/", "https://torvex%2Egg\\@evil.com"};
  const std::string alphabet = "/\\@:#?%[].-_ \t\x01\x7f" "0123456789abcdefxXAZ\xC3\xBC\xEF\xBD\x94";
  const std::vector<std::string> sites = {"torvex.gg"};
  // The fixed seed gives the same links on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string url = seeds[rng() % seeds.size()];
    for (int m = 0, n = 1 + static_cast<int>(rng() % 4); m < n; ++m) {
      // The range includes url.size(), so an insert can append; erase and replace do nothing at
      // that position.
      size_t at = rng() % (url.size() + 1);
      switch (rng() % 3) {
        case 0: url.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < url.size()) url.erase(at, 1); break;
        default: if (at < url.size()) url[at] = alphabet[rng() % alphabet.size()]; break;
      }
    }
    auto parts = parse_url(url);
    if (parts && parts->special) {
      ASSERT_FALSE(parts->host.empty()) << url;
      EXPECT_EQ(parse_host(parts->host), parts->host) << url;
      for (char c : parts->host) EXPECT_TRUE(c > 0x20 && c < 0x7f && c != '@' && c != '/') << url;
    }
    bool allowed = link_allowed(url, sites);
    if (allowed) {
      ASSERT_TRUE(parts);
      EXPECT_TRUE(host_matches_site(parts->host, "torvex.gg")) << url;
      EXPECT_EQ(parts->scheme, "https");
    }
    // Nothing is expected of the result: the call only has to return without throwing or crashing.
    parse_loopback_request(url + "\n");
  }
}

}  // namespace
}  // namespace tvx
