// The launcher's game commands on Windows, against the real registry, processes and shortcut
// folders: Uninstall detection with HKCU before HKLM, and the demo game's NSIS installer taken
// through detection, shortcut removal, launch with a token, close and uninstall.
#include <gtest/gtest.h>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/game_rules.h"
#include "platform/atomic_file.h"
#include "platform/shortcuts.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {


// Drives the launcher's game commands by name through a HostContext, as JSON in and JSON out, and
// checks their effect on the machine. Registry entries come either from the reg tool or from the
// demo game's real installer, so detection reads what another program wrote. The demo tests follow
// one order: install, detect, launch, wait until running, close, uninstall. Both use the same
// product name and therefore the same Uninstall entry, so each has to uninstall before the other
// can start clean.
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// GoogleTest builds a new fixture for each test, so every test has its own host with the game
// commands registered. The registry and the installed files are shared and outlive it.
class WindowsGames : public ::testing::Test {
 protected:
  WindowsGames() { register_games_commands(host); }
  // For calls that must succeed. A refusal is recorded as a failure and yields null, so later
  // field checks fail as well instead of reading an old value.
  json call(const std::string& name, const json& args) {
    auto r = host.commands.call(name, args);
    EXPECT_TRUE(r.is_ok()) << name << ": " << r.error();
    return r.is_ok() ? r.value() : json();
  }
  json local(const std::string& product, const json& exe = nullptr) {
    return call("game_local", {{"productName", product}, {"exe", exe}});
  }
  // An entry as an installer writes it, through Windows's own tool.
  void entry(const std::string& hive, const std::string& product, const std::string& name, const std::string& value) {
    // kUninstall ends in a backslash, so the product name becomes the last key, as in
    // HKCU\Software\...\Uninstall\Wine Both. The /f switch overwrites without asking; a prompt
    // would leave the test waiting.
    ASSERT_EQ(run("reg", {"add", hive + "\\" + kUninstall + product, "/v", name, "/d", value, "/f"}), 0);
  }
  HostContext host{Config{}};
};

// The games folder as Windows reads paths: a drive with a root is absolute, a bare drive and a
// Linux-style path are not; a game's folder is joined with Windows' separator.
TEST(WindowsGamesFolder, AbsoluteAsWindowsReadsIt) {
  const std::string def = "C:\\Users\\u\\AppData\\Local\\TORVEX\\Games";
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {std::string("D:\\Games"), std::string("D:\\Games")},
      {std::string("  D:\\Spiele  "), std::string("D:\\Spiele")},
      {std::string("D:"), std::nullopt},
      {std::string("/home/u/Games"), std::nullopt},
      {std::string("\\\\server\\share"), std::nullopt},
      {std::nullopt, def},
  };
  // An empty result means the input was rejected, while a missing input gives the default. Outer
  // spaces are trimmed first, so "  D:\Spiele  " is accepted as D:\Spiele. "D:" alone is refused
  // because Windows reads it relative to that drive's current folder.
  for (const auto& c : cases) EXPECT_EQ(games::resolve_games_folder(c.in, def), c.out) << c.in.value_or("<null>");
  // With no earlier folder the trimmed product name is joined to the games folder. On the next
  // line a known install folder wins, even though it lies outside the games folder.
  EXPECT_EQ(games::install_folder(std::nullopt, "D:\\Games", " Neon Drift "), "D:\\Games\\Neon Drift");
  EXPECT_EQ(games::install_folder(std::string("E:\\Old\\Neon"), "D:\\Games", "Neon"), "E:\\Old\\Neon");
}

TEST_F(WindowsGames, TheUsersEntryWinsOverTheMachines) {
  TempFolder dir;
  // Both folders get a real Game.exe, so a missing file cannot decide which entry is chosen; only
  // the hive can.
  for (const char* name : {"user", "machine"}) {
    fs::create_directories(dir / name);
    ASSERT_EQ(platform::write_private_file_atomically(dir / name / "Game.exe", "MZ"), std::nullopt);
  }
  const std::string user_dir = platform::win::path_text(dir / "user");
  const std::string machine_dir = platform::win::path_text(dir / "machine");
  // The machine's entry is written first and is complete, so the user's values can appear below
  // only through the order of the hives.
  entry("HKLM", "Wine Both", "DisplayVersion", "machine");
  entry("HKLM", "Wine Both", "InstallLocation", machine_dir);
  entry("HKCU", "Wine Both", "DisplayVersion", "user");
  entry("HKCU", "Wine Both", "InstallLocation", user_dir);
  entry("HKLM", "Wine Machine", "DisplayVersion", "2.0");
  // This entry has no InstallLocation, so the program must be found from the icon value: the
  // quotes and the ",0" icon index are stripped to leave the path of Game.exe.
  entry("HKLM", "Wine Machine", "DisplayIcon", "\"" + machine_dir + "\\Game.exe\",0");

  json both = local("Wine Both", "Game.exe");
  EXPECT_EQ(both["version"], "user");
  EXPECT_EQ(both["dir"], user_dir);
  EXPECT_EQ(both["exe"], user_dir + "\\Game.exe");
  EXPECT_EQ(both["installed"], true);
  json machine = local("Wine Machine");
  EXPECT_EQ(machine["version"], "2.0");
  EXPECT_EQ(machine["exe"], machine_dir + "\\Game.exe");
  EXPECT_EQ(machine["installed"], true);
  EXPECT_EQ(local("Wine Absent")["installed"], false);
}



TEST_F(WindowsGames, DemoGameFromInstallToUninstall) {
  const std::string product = "TORVEX Demo Game";
  const std::string folder = "C:\\TORVEX Games\\ไทย Demo";
  ASSERT_TRUE(fs::is_regular_file(demo_installer()));
  // NSIS takes /D= only as the last argument and reads the rest of the line as the folder, spaces
  // included.
  auto ran = platform::run_and_wait({demo_installer(), {"/S", "/KX", "/D=" + folder}, std::nullopt});
  ASSERT_FALSE(ran.error);
  ASSERT_EQ(ran.exit_code, 0);

  // The whole object is compared, so an added, missing or renamed field fails here too.
  json info = local(product, "TorvexDemoGame.exe");
  EXPECT_EQ(info, json({{"installed", true},
                        {"version", "1.0.0"},
                        {"dir", folder},
                        {"exe", folder + "\\TorvexDemoGame.exe"},
                        {"uninstaller", folder + "\\uninstall.exe"},
                        {"running", false},
                        {"wine", nullptr}}));  // on Windows it runs as itself
  json verify = call("game_verify", {{"productName", product}, {"exe", nullptr}, {"updater", nullptr}});
  EXPECT_EQ(verify["ok"], true) << verify.dump();

  // The installer's two shortcuts go; the launcher's own name is never touched.
  EXPECT_EQ(call("games_hide_shortcuts", {{"productNames", json::array({product, "TORVEX", "torvex"})}}), 2);
  // Looks in the common folders as well as the user's own, so a shortcut left in any of the four
  // is noticed.
  for (const auto& f : platform::shortcut_folders())
    EXPECT_FALSE(fs::exists(f / platform::win::to_path(platform::shortcut_file_name(product))));

  EXPECT_TRUE(call("game_launch", {{"productName", product}, {"exe", nullptr}, {"token", "tok.EN-1_2"}}).is_null());
  // A launch may return before the process shows up in the list, so the state is polled.
  EXPECT_TRUE(eventually([&] { return local(product)["running"] == true; }));
  // Goes to the host directly because a refusal is expected here, and call() would record it as a
  // failure.
  auto again = host.commands.call("game_launch", {{"productName", product}, {"exe", nullptr}, {"token", "x"}});
  EXPECT_FALSE(again.is_ok());  // already open
  auto launch_info = wait_for_file(platform::win::to_path(folder + "\\launch-info.json"));
  ASSERT_TRUE(launch_info);
  json launched = json::parse(*launch_info, nullptr, false);
  EXPECT_EQ(launched["token"], "tok.EN-1_2");
  EXPECT_EQ(launched["cwd"], folder);

  // The state is read right after this without polling, so the command may only return once the
  // game has ended. Closing a game that is not running gives false, not an error.
  EXPECT_EQ(call("game_close", {{"productName", product}, {"exe", nullptr}}), true);
  EXPECT_EQ(local(product)["running"], false);
  EXPECT_EQ(call("game_close", {{"productName", product}, {"exe", nullptr}}), false);  // not running

  // Returns the state after removal. The checks below do not poll either, so the command has to
  // wait until the uninstaller's work is done.
  json after = call("game_uninstall", {{"productName", product}, {"exe", nullptr}});
  EXPECT_EQ(after["installed"], false);
  EXPECT_EQ(after["version"], nullptr);  // the entry is gone
  EXPECT_FALSE(fs::exists(platform::win::to_path(folder + "\\TorvexDemoGame.exe")));
}

// A game that ignores the polite request is ended by force.
TEST_F(WindowsGames, AGameIgnoringTheCloseRequestIsForced) {
  const std::string product = "TORVEX Demo Game";
  const std::string folder = "C:\\TORVEX Games\\Stubborn";
  auto ran = platform::run_and_wait({demo_installer(), {"/S", "/KX", "/D=" + folder}, std::nullopt});
  ASSERT_FALSE(ran.error);
  ASSERT_EQ(ran.exit_code, 0);
  // Its presence matters, not its content, which is empty. It is written before the launch so that
  // it is in place whenever the game looks for it.
  ASSERT_EQ(platform::write_private_file_atomically(platform::win::to_path(folder + "\\ignore-close"), ""), std::nullopt);
  call("game_launch", {{"productName", product}, {"exe", nullptr}, {"token", "t"}});
  // Must hold before closing: a game not yet seen as running would make game_close return false.
  ASSERT_TRUE(eventually([&] { return local(product)["running"] == true; }));
  // The result is the same true as for a polite close, so callers need not know that force was
  // used.
  EXPECT_EQ(call("game_close", {{"productName", product}, {"exe", nullptr}}), true);
  EXPECT_EQ(local(product)["running"], false);
  // Clears the Uninstall entry that the other demo test also uses.
  call("game_uninstall", {{"productName", product}, {"exe", nullptr}});
}

}  // namespace
}  // namespace tvx::wine_test
