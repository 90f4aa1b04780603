#include "host/shell/navigation_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

TEST(NavigationRules, TheAppLoopbackAndLocalDocumentsOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"https://app.tvx.invalid/index.html", true},
      {"https://app.tvx.invalid/", true},
      {"https://app.tvx.invalid", false},
      {"https://app.tvx.invalid.example.com/", false},
      {"https://app.tvx.invalid@example.com/", false},
      {"http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173", true},
      {"http://127.0.0.1:5173?x=1", true},
      {"http://127.0.0.1:5173#top", true},
      {"http://127.0.0.1:80@example.com/", false},
      {"http://127.0.0.1:8080.example.com/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1:123456/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:5173/", false},
      {"about:blank", true},
      {"blob:https://app.tvx.invalid/4b1c", true},
      {"data:text/html,x", true},
      {"file:///C:/windows/win.ini", false},
      {"torvex://open?game=demo-game", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri, "https://app.tvx.invalid"), allowed) << uri;
  EXPECT_TRUE(navigation_allowed("tvx-app://app/pages/home.html", "tvx-app://app"));
  EXPECT_FALSE(navigation_allowed("tvx-app://apple/", "tvx-app://app"));
}

}  // namespace
}  // namespace tvx
