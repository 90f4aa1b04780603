/*
 * Runs parse_deep_link over whole argument lists and compares the result with the expected game,
 * or with no link at all. Rows leave out the program path, which the loop puts in front because
 * the parser skips the first entry.
 */
#include "host/startup/deep_link.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program path
  const char* game;               // nullptr = no deep link
};

TEST(DeepLink, Table) {
  // With the one-letter and "de" rows, these pin the accepted id length to 2 to 64 characters.
  // They are named variables because the table keeps a pointer into id64.
  const std::string id64(64, 'a'), id65(65, 'a');
  // Within one link the first game parameter decides, even a bad one: "game=A&game=abc" gives
  // nothing. Across arguments a bad link is passed over, so BAD followed by good gives "good".
  const Case cases[] = {
      {{"torvex://open?game=abc"}, "abc"},
      {{"torvex://open/?game=abc"}, "abc"},
      {{"torvex://open///?game=abc"}, "abc"},
      {{"  \"torvex://open?game=abc\"  "}, "abc"},
      {{"torvex://open?x=1&game=ok-1&game=zz"}, "ok-1"},
      {{"torvex://open?game=A&game=abc"}, nullptr},
      {{"torvex://open?game=a"}, nullptr},
      {{"torvex://open?game=" + id64}, id64.c_str()},
      {{"torvex://open?game=" + id65}, nullptr},
      {{"torvex://open?game=Abc"}, nullptr},
      {{"torvex://open?game=ab%20c"}, nullptr},
      {{"torvex://open?gamex=abc&flag&game=de"}, "de"},
      {{"torvex://open"}, nullptr},
      {{"torvex://play?game=abc"}, nullptr},
      {{"TORVEX://open?game=abc"}, nullptr},
      {{"https://torvex.gg/open?game=abc"}, nullptr},
      {{"--autostart", "torvex://open?game=xyz"}, "xyz"},
      {{"torvex://open?game=BAD", "torvex://open?game=good"}, "good"},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/torvex"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto link = parse_deep_link(argv);
    std::string label = c.args.empty() ? "(none)" : c.args.back();
    if (!c.game) {
      EXPECT_FALSE(link.has_value()) << label;
    } else {
      ASSERT_TRUE(link.has_value()) << label;
      EXPECT_EQ(*link, (json{{"action", "open"}, {"game", c.game}})) << label;
    }
  }
}

TEST(DeepLink, ProgramPathIsNeverALink) {
  EXPECT_FALSE(parse_deep_link({"torvex://open?game=abc"}).has_value());
}

}  // namespace
}  // namespace tvx
