// Checks of client input and small formats, as tables.
#include <gtest/gtest.h>
#include <sodium.h>

#include "devserver/art.h"
#include "devserver/rules.h"
#include "devserver/throttle.h"
#include "devserver/util.h"

namespace tvx::dev {
namespace {

// Feeds the dev server's input checks, version and time helpers, picture header reader and login
// throttle with literal values placed on either side of their limits. Nothing here starts a
// server: each test calls the functions directly and compares the answers. The tables stream the
// failing text into the message so that a broken row can be found. The throttle test is the one
// with state, and its steps build on one another, with the time passed in by hand instead of
// waited for.
struct Case {
  const char* text;
  bool ok;
};

TEST(DevserverRules, Usernames) {
  // The two long rows differ by a single letter and mark the upper length limit; "ab" and "abc"
  // mark the lower one.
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
  // Outer spaces and the leading @ signs are removed before the name is judged, so the length
  // limits apply to what is left: "@a" is one character and too short.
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
  // A hardware id is exactly 64 characters and its hex letters must be lower case, so the same
  // length in capitals is refused.
  EXPECT_FALSE(rules::hwid(std::string(64, 'F')));
  EXPECT_FALSE(rules::hwid(std::string(63, 'a')));
  EXPECT_TRUE(rules::game_id("neon-drift"));
  EXPECT_FALSE(rules::game_id("x"));
  EXPECT_FALSE(rules::game_id("../etc"));
  // 4096 characters is the last accepted length; one more is refused.
  EXPECT_TRUE(rules::launch_token(std::string(4096, 'a')));
  EXPECT_FALSE(rules::launch_token(std::string(4097, 'a')));
  EXPECT_FALSE(rules::launch_token("a+b"));
  EXPECT_TRUE(rules::product_name("Neon Drift"));
  // The product name becomes a folder below the games folder, so separators and dot sequences that
  // could lead elsewhere must be refused.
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
  // The last letters k (36) and l (37) differ only in the two spare bits of a 43-character
  // base64url text, so both decode to the same 32 bytes. The check must still fail, because S256
  // hashes the characters and not the decoded bytes.
  EXPECT_FALSE(rules::pkce_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXl",
                                "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  EXPECT_FALSE(rules::pkce_s256("short", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(DevserverRules, VersionsAndTimes) {
  EXPECT_LT(compare_versions("1.2.9", "1.2.10"), 0);
  // A leading v is ignored and a missing part counts as zero.
  EXPECT_EQ(compare_versions("v1.2", "1.2.0"), 0);
  EXPECT_GT(compare_versions("2.0.0", "1.99.99"), 0);
  EXPECT_EQ(parse_iso_time("1970-01-02T00:00:00Z"), 86400);
  // 07:00 at offset +07:00 is midnight UTC, so the offset is subtracted and the result is the same
  // 86400 as above. The next line shows that fractions of a second are dropped.
  EXPECT_EQ(parse_iso_time("1970-01-02T07:00:00+07:00"), 86400);
  EXPECT_EQ(parse_iso_time("1970-01-02T00:00:00.123Z"), 86400);
  EXPECT_FALSE(parse_iso_time("yesterday"));
  EXPECT_FALSE(parse_iso_time("2026-13-01"));
  EXPECT_EQ(iso_time(86400), "1970-01-02T00:00:00Z");
}

TEST(DevserverRules, PicturesMustReadThroughTheirHeader) {
  // 3 x 2 pixels at 3 bytes each need 18 bytes of colour.
  const std::string png = encode_png(3, 2, std::string(18, '\x20'));
  auto info = rules::image_info("image/png", png);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ext, "png");
  EXPECT_EQ(info->width, 3u);
  EXPECT_EQ(info->height, 2u);
  std::string bad_crc = png;
  // The PNG signature takes 8 bytes, the chunk length and type 8 more and the header data 13, so
  // the header's CRC starts at byte 29. The width is the four bytes from 16.
  bad_crc[29] = static_cast<char>(bad_crc[29] ^ 1);
  std::string zero_width = png;
  zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = 0;
  // A JPEG: SOI, an APP0 segment, then a baseline frame header 40 x 30.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04JF\xFF\xC0\x00\x0B\x08\x00\x1E\x00\x28\x01\x01\x11\x00", 21);
  // A lossless WebP 5 x 7: RIFF length, "VP8L", signature 0x2f, 14-bit sizes minus one.
  std::string webp = "RIFF" + std::string("\x16\0\0\0", 4) + "WEBPVP8L" + std::string("\x0A\0\0\0\x2F", 5);
  // Width 5 and height 7 are stored as 4 and 6: 4 + 6 * 16384 = 98308, written low byte first as
  // 04 80 01 00. With the 0x2f byte and five filler bytes this makes the 10 announced in the
  // chunk, and 4 + 4 + 4 + 10 gives the RIFF length 22.
  uint32_t bits = (5 - 1) | ((7 - 1) << 14);
  for (int i = 0; i < 4; ++i) webp += static_cast<char>((bits >> (8 * i)) & 0xFF);
  webp += std::string(5, '\0');
  struct ImageCase {
    const char* type;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"image/png", png, true},
      {"image/png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p'), false},
      {"image/png", png.substr(0, png.size() - 1), false},
      {"image/png", bad_crc, false},
      {"image/png", zero_width, false},
      {"image/jpeg", png, false},
      {"image/jpeg", jpeg, true},
      {"image/jpeg", jpeg.substr(0, 12), false},
      {"image/jpeg", "\xFF\xD8\xFF" + std::string(50, 'j'), false},
      {"image/webp", webp, true},
      {"image/webp", webp + "x", false},  // the RIFF length no longer matches
      {"image/webp", "RIFF" + std::string("\x16\0\0\0", 4) + "WEBPVP8X" + std::string("\x0A\0\0\0", 4) + std::string(10, '\0'), true},
      {"image/gif", png, false},
      {"image/png", "", false},
  };
  // The declared type has to agree with the bytes, which is why a good PNG fails as JPEG. The size
  // in the message tells apart rows of the same type.
  for (const auto& c : cases) EXPECT_EQ(rules::image_info(c.type, c.bytes).has_value(), c.ok) << c.type << " " << c.bytes.size();
  auto jpeg_info = rules::image_info("image/jpeg", jpeg);
  ASSERT_TRUE(jpeg_info);
  // The frame header stores height before width (00 1E, then 00 28), so a reader that swapped them
  // would report 30 x 40.
  EXPECT_EQ(jpeg_info->width, 40u);
  EXPECT_EQ(jpeg_info->height, 30u);
  auto webp_info = rules::image_info("image/webp", webp);
  ASSERT_TRUE(webp_info);
  EXPECT_EQ(webp_info->width, 5u);
  EXPECT_EQ(webp_info->height, 7u);
}

TEST(DevserverThrottle, WaitsGrowPerAccountAndPerAddress) {
  LoginThrottle t({/*free_per_account=*/2, /*free_per_address=*/4, /*first_delay=*/2,
                   /*max_delay=*/60, /*forget_after=*/3600, /*max_entries=*/100});
  int64_t now = 1000;
  EXPECT_EQ(t.wait_seconds("ann", "1.1.1.1", now), 0);
  // Only failures beyond the free ones cost time: two are free per account, the third gives 2
  // seconds and the fourth 4.
  t.failed("ann", "1.1.1.1", now);
  t.failed("ann", "1.1.1.1", now);
  EXPECT_EQ(t.wait_seconds("ann", "1.1.1.1", now), 0);  // the free ones
  t.failed("ann", "1.1.1.1", now);
  EXPECT_EQ(t.wait_seconds("ann", "1.1.1.1", now), 2);
  EXPECT_EQ(t.wait_seconds("ann", "2.2.2.2", now), 2);  // the account, from anywhere
  EXPECT_EQ(t.wait_seconds("bob", "1.1.1.1", now), 0);  // the address is not yet limited
  t.failed("ann", "1.1.1.1", now + 2);
  EXPECT_EQ(t.wait_seconds("ann", "1.1.1.1", now + 2), 4);  // doubles
  // Ten failures from this address are six beyond its four free ones: 2, 4, 8, 16, 32, then 64,
  // which is cut to 60. The account is over its limit as well, so both waits end at now + 70.
  for (int i = 0; i < 10; ++i) t.failed("ann", "3.3.3.3", now + 10);
  EXPECT_EQ(t.wait_seconds("ann", "9.9.9.9", now + 10), 60);  // capped
  EXPECT_EQ(t.wait_seconds("carl", "3.3.3.3", now + 10), 60);  // a sprayed address waits too
  EXPECT_EQ(t.wait_seconds("ann", "9.9.9.9", now + 70), 0);
  t.succeeded("ann");
  // Asked for a moment before now + 70, so the zero comes from the success clearing the account
  // and not from the wait running out.
  EXPECT_EQ(t.wait_seconds("ann", "9.9.9.9", now + 20), 0);
  // 70 - 20 = 50 seconds remain. If a success cleared the address too, one working account could
  // reset the wait for guesses at others.
  EXPECT_EQ(t.wait_seconds("ann", "3.3.3.3", now + 20), 50);  // the address keeps its record
  EXPECT_EQ(t.wait_seconds("dan", "3.3.3.3", now + 10 + 3600), 0);  // forgotten after an hour
}

}  // namespace
}  // namespace tvx::dev
