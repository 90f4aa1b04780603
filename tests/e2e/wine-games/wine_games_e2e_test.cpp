// A Windows game's whole life under the Linux launcher, through Wine: the demo game's NSIS
// installer published by the devserver for Windows only, installed into a fresh prefix (made on
// first use), found through the prefix's registry, launched with its token, a key pressed into
// its Wine window through XTest, closed, verified and uninstalled, Wine's menu entry for it gone.
// The game comes from the Windows build (TVX_WINDOWS_DEMO_GAME overrides where).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/key_table.h"
#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "platform/key_injector.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/devserver_process.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path windows_demo_game() {
  const char* over = std::getenv("TVX_WINDOWS_DEMO_GAME");
  return over && *over ? fs::path(over) : fs::path(TVX_WINDOWS_DEMO_GAME);
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  return test::wait_for(condition, limit);
}

class WineGames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::start_private_display(); }
  static void TearDownTestSuite() { test::stop_private_display(); }

  WineGames() {
    Config config;
    apply_config(config, json::parse(test::read_file(dev.config_file())));
    config.registry_root.clear();  // the isolated user's own store, empty: the prefix has the entry
    config.wine_prefix = (user.home() / "wine").string();
    host = std::make_unique<HostContext>(config);
    register_games_commands(*host);
    host->events.subscribe([this](const std::string& event, const json& payload) {
      if (event != "tvx://progress") return;
      std::lock_guard lock(mutex);
      phases.push_back(payload["phase"]);
    });
  }
  ~WineGames() override {
    host->pools.stop();
    // Whatever the prefix still runs goes with it.
    test::run_program({"/bin/sh", "-c", "WINEPREFIX='" + (user.home() / "wine").string() + "' wineserver -k"});
  }

  Outcome call(const std::string& name, const json& args) { return host->commands.call(name, args); }
  json ok(const std::string& name, const json& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r.is_ok()) << name << ": " << r.error();
    return r.is_ok() ? r.value() : json();
  }

  test::IsolatedUser user;
  test::DevServer dev;
  std::unique_ptr<HostContext> host;
  std::mutex mutex;
  std::vector<std::string> phases;
};

TEST_F(WineGames, InstallPlayKeysCloseVerifyUninstall) {
  if (!fs::is_regular_file(windows_demo_game())) {
    ASSERT_EQ(std::getenv("TVX_REQUIRE_WINDOWS_BUILD"), nullptr) << "no Windows demo game: " << windows_demo_game();
    GTEST_SKIP() << "the Windows build is not there: " << windows_demo_game();
  }
  // The installer as the publisher builds it, for the catalogue's Neon Drift.
  fs::path setup = user.home() / "NeonDrift-Setup.exe";
  ASSERT_EQ(test::run_program({TVX_MAKENSIS, "-V1", "-DPRODUCT=Neon Drift", "-DEXE=NeonDrift", "-DVERSION=1.0.0",
                               "-DGAME=" + windows_demo_game().string(), "-DOUTFILE=" + setup.string(),
                               std::string(TVX_SOURCE_DIR) + "/demo-game/installer.nsi"}),
            0);
  std::string out;
  ASSERT_EQ(dev.admin({"publish", "--game", "neon-drift", "--version", "1.0.0", "--file", setup.string()}, &out), 0)
      << out;
  auto config = json::parse(test::read_file(dev.config_file()));
  const std::string updater = dev.origin() + "/releases/neon-drift/latest.json";
  const json game = {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}};
  // A menu entry Wine made for the game before (by a runner that had its menu builder on).
  fs::path wine_entry = user.start_menu() / "wine/Programs/Neon Drift.desktop";
  test::write_file(wine_entry, "[Desktop Entry]\nName=Neon Drift\nExec=wine NeonDrift.exe\n");

  // What the game's popup says before the install: the Windows release runs through Wine.
  EXPECT_EQ(ok("game_remote", {{"updater", updater}})["wine"], "ready");

  const fs::path games = user.home() / "Games";
  auto info = ok("game_install", {{"gameId", "neon-drift"}, {"productName", "Neon Drift"}, {"exe", "NeonDrift"},
                                  {"updater", updater}, {"pubkey", config.at("updatePubkey")},
                                  {"folder", games.string()}});
  const fs::path dir = games / "Neon Drift";
  EXPECT_EQ(info["installed"], true) << info.dump();
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["dir"], dir.string());
  EXPECT_EQ(info["exe"], (dir / "NeonDrift.exe").string());
  EXPECT_EQ(info["wine"], "ready");  // and after it, from the installed executable
  EXPECT_TRUE(fs::is_regular_file(user.home() / "wine/system.reg"));  // the prefix, made on first use
  EXPECT_FALSE(fs::exists(wine_entry));
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(phases.begin(), phases.end(), "install"), phases.end());
    EXPECT_EQ(phases.back(), "done");
  }

  // Play: the token reaches the game, which runs as a Wine process the launcher recognises.
  const std::string token = "tok-" + std::string(32, 'a');
  ok("game_launch", {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}, {"token", token}});
  ASSERT_TRUE(wait_for([&] {
    auto launched = test::read_json_file(dir / "launch-info.json");
    return launched.is_object() && launched.value("token", json()) == token;
  }));
  ASSERT_TRUE(wait_for([&] { return ok("game_local", game)["running"] == true; }));

  // A key through XTest into its Wine window.
  ASSERT_TRUE(wait_for([&] {
    return test::run_program({TVX_XDOTOOL, "search", "--name", "TORVEX Demo Game", "windowfocus"}) == 0;
  }));
  auto injector = platform::make_key_injector();
  auto vk = live::key_by_name("f");
  ASSERT_TRUE(vk);
  platform::KeyStroke stroke{*vk, live::keysym_for_vk(*vk), live::is_extended_vk(*vk)};
  ASSERT_TRUE(wait_for([&] {
    if (injector->send(stroke, true) || injector->send(stroke, false)) return false;
    auto keys = test::read_json_file(dir / "keys.json");
    if (!keys.is_object()) return false;
    for (const auto& k : keys.value("keys", json::array()))
      if (k.value("vk", 0) == 0x46) return true;
    return false;
  }, 20s));

  // Close, verify, uninstall.
  EXPECT_EQ(ok("game_close", game), true);
  EXPECT_EQ(ok("game_local", game)["running"], false);
  auto report = ok("game_verify", {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}, {"updater", nullptr}});
  EXPECT_EQ(report["ok"], true) << report.dump();
  auto after = ok("game_uninstall", game);
  EXPECT_EQ(after["installed"], false) << after.dump();
  EXPECT_FALSE(fs::exists(dir / "NeonDrift.exe"));
}

}  // namespace
}  // namespace tvx
