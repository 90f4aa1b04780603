/*
 * Applies a mixed JSON object to a default Config and checks which members change, which keep
 * their defaults and how many warnings return.
 */
#include "core/config.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(Config, OverridesMemberByMemberAndKeepsDefaultsOnWrongTypes) {
  Config c;
  auto warnings = apply_config(c, {{"apiOrigin", "https://127.0.0.1:4443"},
                                   {"linkDomains", {"a.test"}},
                                   {"discordTimeoutSeconds", "soon"},
                                   {"unknownKey", 1}});
  EXPECT_EQ(c.api_origin, "https://127.0.0.1:4443");
  EXPECT_EQ(c.api_base(), "https://127.0.0.1:4443/api");
  EXPECT_EQ(c.link_domains, std::vector<std::string>{"a.test"});
  EXPECT_EQ(c.discord_timeout_seconds, 300);
  // Two of the four members are unusable, yet exactly one warning is expected.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(Config{}.session_key.size(), 25u);
  EXPECT_EQ(Config{}.launcher_secret.size(), 30u);
  // A document that is not an object warns instead of throwing.
  EXPECT_EQ(apply_config(c, json::array()).size(), 1u);
}

}  // namespace
}  // namespace tvx
