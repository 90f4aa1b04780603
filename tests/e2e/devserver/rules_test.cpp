// Checks of client input and small formats, as tables.
#include <gtest/gtest.h>
#include <sodium.h>

#include "devserver/rules.h"
#include "devserver/util.h"

namespace tvx::dev {
namespace {

struct Case {
  const char* text;
  bool ok;
};

TEST(DevserverRules, Usernames) {
  for (auto [t, ok] : std::vector<Case>{{"abc", true},
                                        {"ab", false},
                                        {"a.b_c9", true},
                                        {"aaaaaaaaaaaaaaaaaaaaaaaa", true},
                                        {"aaaaaaaaaaaaaaaaaaaaaaaaa", false},
                                        {"has space", false},
                                        {"dash-no", false},
                                        {"ไทย", false}})
    EXPECT_EQ(rules::username(t), ok) << t;
}

TEST(DevserverRules, Emails) {
  for (auto [t, ok] : std::vector<Case>{{"a@b.co", true},
                                        {"a@b", false},
                                        {"@b.co", false},
                                        {"a@.co", false},
                                        {"a@b.", false},
                                        {"a b@c.d", false},
                                        {"a@b@c.d", false},
                                        {"first.last@sub.example.org", true}})
    EXPECT_EQ(rules::email(t), ok) << t;
}

TEST(DevserverRules, TikTokNamesAreNormalised) {
  EXPECT_EQ(rules::tiktok("  @@streamer.one "), "streamer.one");
  EXPECT_EQ(rules::tiktok("ab"), "ab");
  EXPECT_FALSE(rules::tiktok("@a"));
  EXPECT_FALSE(rules::tiktok("name-with-dash"));
  EXPECT_FALSE(rules::tiktok(std::string(25, 'x')));
}

TEST(DevserverRules, RobloxHwidGameAndTokens) {
  EXPECT_TRUE(rules::roblox("Player_1"));
  EXPECT_FALSE(rules::roblox("ab"));
  EXPECT_FALSE(rules::roblox("with.dot"));
  EXPECT_TRUE(rules::hwid(std::string(64, 'f')));
  EXPECT_FALSE(rules::hwid(std::string(64, 'F')));
  EXPECT_FALSE(rules::hwid(std::string(63, 'a')));
  EXPECT_TRUE(rules::game_id("neon-drift"));
  EXPECT_FALSE(rules::game_id("x"));
  EXPECT_FALSE(rules::game_id("../etc"));
  EXPECT_TRUE(rules::launch_token(std::string(4096, 'a')));
  EXPECT_FALSE(rules::launch_token(std::string(4097, 'a')));
  EXPECT_FALSE(rules::launch_token("a+b"));
  EXPECT_TRUE(rules::product_name("Neon Drift"));
  EXPECT_FALSE(rules::product_name("a/b"));
  EXPECT_FALSE(rules::product_name("a..b"));
  EXPECT_FALSE(rules::product_name("."));  // the games folder itself
  EXPECT_FALSE(rules::product_name(" padded "));
}

TEST(DevserverRules, PkceS256) {
  ASSERT_GE(sodium_init(), 0);
  // RFC 7636 appendix B.
  EXPECT_TRUE(rules::pkce_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                               "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  EXPECT_FALSE(rules::pkce_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXl",
                                "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  EXPECT_FALSE(rules::pkce_s256("short", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(DevserverRules, VersionsAndTimes) {
  EXPECT_LT(compare_versions("1.2.9", "1.2.10"), 0);
  EXPECT_EQ(compare_versions("v1.2", "1.2.0"), 0);
  EXPECT_GT(compare_versions("2.0.0", "1.99.99"), 0);
  EXPECT_EQ(parse_iso_time("1970-01-02T00:00:00Z"), 86400);
  EXPECT_EQ(parse_iso_time("1970-01-02T07:00:00+07:00"), 86400);
  EXPECT_EQ(parse_iso_time("1970-01-02T00:00:00.123Z"), 86400);
  EXPECT_FALSE(parse_iso_time("yesterday"));
  EXPECT_FALSE(parse_iso_time("2026-13-01"));
  EXPECT_EQ(iso_time(86400), "1970-01-02T00:00:00Z");
}

}  // namespace
}  // namespace tvx::dev
