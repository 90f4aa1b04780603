// Detection, storage and shortcuts through the command table, with an isolated user.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/games_local.h"
#include "platform/registry.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using platform::Hive;

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Member order matters: `user` is built before `host`, so the environment already points into the
// temporary folder when the HostContext is created. The commands are registered once both exist.
// Registry entries written through reg() land in the folder that TORVEX_REGISTRY names, which is
// how the commands come to see them.
class LocalGames : public ::testing::Test {
 protected:
  LocalGames() {
    register_games_commands(host);
  }
  platform::Registry reg() const { return platform::Registry(user.registry()); }
  // A failed ASSERT returns from this helper only; the test that called it is marked as failed but
  // goes on.
  void entry(Hive hive, const std::string& name, platform::RegistryValues values) {
    ASSERT_TRUE(reg().write_values(hive, kUninstall + name, values));
  }
  // An installed game: folder with an executable and an uninstaller.
  fs::path make_game(const std::string& folder, const std::string& exe) {
    fs::path dir = games.path() / folder;
    test::write_file(dir / exe, "#!/bin/sh\n");
    // Only the game file gets its permissions set here; the uninstaller keeps what write_file gave
    // it.
    fs::permissions(dir / exe, fs::perms::owner_all);
    test::write_file(dir / "uninstall", "#!/bin/sh\n");
    return dir;
  }
  // For calls that must succeed. Tests of a refusal use host.commands.call directly, because they
  // need the error text.
  json call(const std::string& name, const json& args) {
    auto r = host.commands.call(name, args);
    EXPECT_TRUE(r.is_ok()) << name << ": " << r.error();
    return r.value();
  }

  test::IsolatedUser user;
  test::TempDir games{"tvx-games-dir"};
  HostContext host{Config{}};
};

TEST_F(LocalGames, NotInstalledRecordForBadNamesAndMissingEntries) {
  json none = {{"installed", false}, {"version", nullptr}, {"dir", nullptr},
               {"exe", nullptr},     {"uninstaller", nullptr}, {"running", false},
               {"wine", nullptr}};
  // A name that is blank, 81 characters long or holds "..", "/" or ":" is no error: it gives the
  // same record as a well-formed name without an entry.
  for (std::string name : std::vector<std::string>{"", "  ", std::string(81, 'a'), "a..b", "a/b", "a:b", "Missing"})
    EXPECT_EQ(call("game_local", {{"productName", name}, {"exe", nullptr}}), none) << name;
}

TEST_F(LocalGames, IconWithIndexResolves) {
  auto dir = make_game("Neon", "NeonDrift");
  // The values carry the decoration that must be stripped: spaces around the folder, quotes and a
  // ",0" icon index around the executable, and a "/S" switch after the quoted uninstaller. The
  // expected record below holds the bare paths.
  entry(Hive::CurrentUser, "Neon Drift",
        {{"DisplayVersion", {"REG_SZ", "1.2.0"}},
         {"InstallLocation", {"REG_EXPAND_SZ", " " + dir.string() + " "}},
         {"DisplayIcon", {"REG_SZ", "\"" + (dir / "NeonDrift").string() + "\",0"}},
         {"UninstallString", {"REG_SZ", "\"" + (dir / "uninstall").string() + "\" /S"}}});
  // No catalogue executable is passed, so the path in the answer can only come from DisplayIcon.
  auto r = host.commands.call("game_local", {{"productName", "Neon Drift"}, {"exe", nullptr}});
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), json({{"installed", true},
                                            {"version", "1.2.0"},
                                            {"dir", dir.string()},
                                            {"exe", (dir / "NeonDrift").string()},
                                            {"uninstaller", (dir / "uninstall").string()},
                                            {"running", false},
                                            {"wine", nullptr}}));  // a Linux executable
}

// An .ico file exists but is not taken as the game. The executable is then looked up as install
// folder plus catalogue name, here Sky/SkyForge. Without a catalogue name there is nothing left to
// try, and the game counts as not installed although its folder is there.
TEST_F(LocalGames, IconFileFallsBackToFolderAndCatalogueExe) {
  auto dir = make_game("Sky", "SkyForge");
  test::write_file(dir / "icon.ico", "ico");
  entry(Hive::CurrentUser, "Sky Forge",
        {{"InstallLocation", {"REG_SZ", dir.string()}}, {"DisplayIcon", {"REG_SZ", (dir / "icon.ico").string()}}});
  EXPECT_EQ(call("game_local", {{"productName", "Sky Forge"}, {"exe", "SkyForge"}})["exe"],
            (dir / "SkyForge").string());
  EXPECT_EQ(call("game_local", {{"productName", "Sky Forge"}, {"exe", nullptr}})["installed"], false);
}

TEST_F(LocalGames, HklmOnlyIsFoundHkcuWinsWhenBoth) {
  auto a = make_game("A", "Game");
  auto b = make_game("B", "Game");
  entry(Hive::LocalMachine, "Only Machine", {{"InstallLocation", {"REG_SZ", a.string()}}, {"DisplayVersion", {"REG_SZ", "m"}}});
  EXPECT_EQ(call("game_local", {{"productName", "Only Machine"}, {"exe", "Game"}})["version"], "m");
  entry(Hive::LocalMachine, "Both", {{"InstallLocation", {"REG_SZ", a.string()}}, {"DisplayVersion", {"REG_SZ", "m"}}});
  // The user entry has a version but no folder. Merging the hives value by value would bring in
  // folder A and report the game as installed; the user entry must hide the machine entry as a
  // whole.
  entry(Hive::CurrentUser, "Both", {{"DisplayVersion", {"REG_SZ", "u"}}});
  auto both = call("game_local", {{"productName", "Both"}, {"exe", "Game"}});
  EXPECT_EQ(both["version"], "u");
  EXPECT_EQ(both["dir"], nullptr);  // the machine hive is not read at all
  EXPECT_EQ(both["installed"], false);
}

TEST_F(LocalGames, DeletedExecutableKeepsTheOtherFields) {
  auto dir = make_game("Gone", "Game");
  // The registry entry, folder and uninstaller stay. `installed` follows the executable alone,
  // while the other fields still report what the entry says.
  fs::remove(dir / "Game");
  entry(Hive::CurrentUser, "Gone",
        {{"DisplayVersion", {"REG_SZ", "2"}}, {"InstallLocation", {"REG_SZ", dir.string()}},
         {"UninstallString", {"REG_SZ", (dir / "uninstall").string()}}});
  auto info = call("game_local", {{"productName", "Gone"}, {"exe", "Game"}});
  EXPECT_EQ(info["installed"], false);
  EXPECT_EQ(info["version"], "2");
  EXPECT_EQ(info["dir"], dir.string());
  EXPECT_EQ(info["uninstaller"], (dir / "uninstall").string());
  // Folder and uninstaller are present, so exe_missing is the single issue. No updater address is
  // given, which leaves `remote` null and `outdated` false.
  auto report = call("game_verify", {{"productName", "Gone"}, {"exe", "Game"}, {"updater", nullptr}});
  EXPECT_EQ(report, json({{"ok", false}, {"issues", {"exe_missing"}}, {"version", "2"}, {"remote", nullptr}, {"outdated", false}}));
}

TEST_F(LocalGames, VerifyWithoutEntry) {
  EXPECT_EQ(call("game_verify", {{"productName", "Nothing"}, {"exe", nullptr}, {"updater", nullptr}}),
            json({{"ok", false}, {"issues", {"not_installed"}}, {"version", nullptr}, {"remote", nullptr}, {"outdated", false}}));
  // An entry with only a version is a different case from no entry: instead of not_installed it
  // lists each missing part, in a fixed order because JSON arrays compare by position. The updater
  // address is not https, and that adds no issue to the list.
  entry(Hive::CurrentUser, "Bare", {{"DisplayVersion", {"REG_SZ", "1"}}});
  EXPECT_EQ(call("game_verify", {{"productName", "Bare"}, {"exe", nullptr}, {"updater", "http://x"}})["issues"],
            json({"exe_missing", "uninstaller_missing", "folder_missing"}));
}

TEST_F(LocalGames, DefaultGamesFolderUnderLocalData) {
  // XDG_DATA_HOME decides first. With both it and HOME unset, the temporary folder becomes the
  // base, so the command still returns a path.
  EXPECT_EQ(call("default_games_folder", json::object()), (user.data() / "TORVEX/Games").string());
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(call("default_games_folder", json::object()), (fs::temp_directory_path() / "TORVEX/Games").string());
}

TEST_F(LocalGames, StorageReport) {
  auto a = make_game("A", "Game");
  test::write_file(a / "data.bin", std::string(1000, 'd'));
  entry(Hive::CurrentUser, "A", {{"InstallLocation", {"REG_SZ", a.string()}}});
  entry(Hive::CurrentUser, "NoFolder", {{"InstallLocation", {"REG_SZ", "/nonexistent/x"}}});
  // "#!/bin/sh\n" is 10 bytes, once for the game and once for the uninstaller, which makes 1020
  // with the data file.
  uint64_t a_size = 10 + 10 + 1000;  // two scripts and the data
  // The three other names fail in different ways: an entry whose folder does not exist, no entry
  // at all, and a name that is not allowed. Each is left out of `games` rather than listed with
  // size 0. The folder comes back without its surrounding spaces.
  auto report = call("games_storage", {{"productNames", {"A", "NoFolder", "Unknown", "../x"}}, {"folder", " /data/games "}});
  EXPECT_EQ(report["games"], json({{"A", a_size}}));
  EXPECT_EQ(report["total"], a_size);
  EXPECT_EQ(report["folder"], "/data/games");
  ASSERT_TRUE(report["disk"].is_object());
  EXPECT_TRUE(report["disk"]["mount"].is_string());
  // A relative folder is refused as an error even when no game is asked about.
  EXPECT_EQ(host.commands.call("games_storage", {{"productNames", json::array()}, {"folder", "relative"}}).error(),
            "โฟลเดอร์เกมไม่ถูกต้อง — เลือกโฟลเดอร์ใหม่ในหน้าตั้งค่า");
}

// Shortcuts are looked for directly in the desktop and start menu folders, by product name plus
// ".desktop". The files set up first are the ones that must go; the rest differ from them in one
// respect each and must survive.
TEST_F(LocalGames, HideShortcuts) {
  auto shortcut = [&](const fs::path& folder, const std::string& name) {
    test::write_file(folder / (name + ".desktop"), "[Desktop Entry]\n");
    return folder / (name + ".desktop");
  };
  auto d1 = shortcut(user.desktop(), "Neon Drift");
  auto s1 = shortcut(user.start_menu(), "Neon Drift");
  auto sub = shortcut(user.start_menu() / "Neon Drift", "Neon Drift");  // in a sub-folder: left alone
  std::vector<fs::path> launcher;
  for (const char* n : {"TORVEX", "torvex", "ToRvEx"}) launcher.push_back(shortcut(user.desktop(), n));
  fs::create_directories(user.desktop() / "Folder Game.desktop");  // a folder is not a shortcut
  // "../Escape" seen from the desktop folder would name exactly this file, so its survival shows
  // that such names are not followed.
  auto outside = shortcut(user.home(), "Escape");

  // The count is of removed files, not names: "Neon Drift" has one on the desktop and one in the
  // start menu, which makes 2. The launcher's own shortcut is spared in each spelling, so the
  // comparison ignores letter case.
  EXPECT_EQ(call("games_hide_shortcuts", {{"productNames", {"Neon Drift", "TORVEX", "torvex", "ToRvEx",
                                                             "Folder Game", "../Escape", "Desktop/../Escape"}}}),
            2);
  EXPECT_FALSE(fs::exists(d1));
  EXPECT_FALSE(fs::exists(s1));
  EXPECT_TRUE(fs::exists(sub));
  for (const auto& p : launcher) EXPECT_TRUE(fs::exists(p));
  EXPECT_TRUE(fs::exists(outside));

  json names = json::array();
  for (int i = 0; i < 100; ++i) {
    names.push_back("Game " + std::to_string(i));
    shortcut(user.desktop(), "Game " + std::to_string(i));
  }
  // One call stops at 64. The names run from 0, so "Game 63" is the last one removed and "Game 64"
  // is the first one kept.
  EXPECT_EQ(call("games_hide_shortcuts", {{"productNames", names}}), 64);
  EXPECT_FALSE(fs::exists(user.desktop() / "Game 63.desktop"));
  EXPECT_TRUE(fs::exists(user.desktop() / "Game 64.desktop"));
}

TEST_F(LocalGames, PickFolderFromScript) {
  test::write_file(games / "answers", "/chosen/folder\n\n");
  // Set after the commands were registered, so the command has to read the setting when it is
  // called. The first line of the file is the choice; the empty second line stands for a cancelled
  // dialog and gives null.
  host.config.folder_picker = "script:" + (games / "answers").string();
  EXPECT_EQ(call("pick_folder", json::object()), "/chosen/folder");
  EXPECT_EQ(call("pick_folder", json::object()), nullptr);
}

TEST_F(LocalGames, PickFolderPrefersTheShellsDialog) {
  // The callback puts the title it receives into its answer, so one comparison checks both that it
  // was used and which title it was given.
  host.window.pick_folder = [](const std::string& title) -> std::optional<std::string> {
    return "/from/shell/" + title;
  };
  EXPECT_EQ(call("pick_folder", json::object()), "/from/shell/เลือกโฟลเดอร์เกม");
}

TEST_F(LocalGames, LaunchRefusals) {
  auto dir = make_game("L", "Game");
  // The entry has no UninstallString on purpose: the game is installed and can reach the token
  // check, but game_uninstall at the end has nothing to run.
  entry(Hive::CurrentUser, "L", {{"InstallLocation", {"REG_SZ", dir.string()}}});
  EXPECT_EQ(host.commands.call("game_launch", {{"productName", "Nope"}, {"exe", "Game"}, {"token", "t"}}).error(),
            "ยังไม่ได้ติดตั้งเกมนี้");
  // Game L is found, so these refusals come from the token alone: empty, 4097 characters long, or
  // holding "+", "/", a space or "=".
  for (std::string bad : std::vector<std::string>{"", std::string(4097, 'a'), "a+b", "a/b", "a b", "a=b"})
    EXPECT_EQ(host.commands.call("game_launch", {{"productName", "L"}, {"exe", "Game"}, {"token", bad}}).error(),
              "บัตรผ่านไม่ถูกต้อง");
  // Nothing runs from this path, and closing a game that is not running is a plain false, not an
  // error.
  EXPECT_EQ(call("game_close", {{"productName", "L"}, {"exe", "Game"}}), false);
  EXPECT_EQ(host.commands.call("game_uninstall", {{"productName", "L"}, {"exe", "Game"}}).error(),
            "ไม่พบตัวถอนการติดตั้ง");
}

// One call for many games answers in order, with null for entries of the wrong shape, and
// each answer equals what `game_local` gives for that game.
TEST_F(LocalGames, GamesLocalAnswersEachEntryInOrder) {
  auto dir = make_game("Neon", "NeonDrift");
  entry(Hive::CurrentUser, "Neon Drift",
        {{"DisplayVersion", {"REG_SZ", "1.2.0"}}, {"InstallLocation", {"REG_SZ", dir.string()}}});
  // The entries are, in order: no such game, a good one, a string instead of an object, a product
  // name that is a number, a missing `exe`, and a name that is not allowed.
  json asked = json::array({{{"productName", "Missing"}, {"exe", nullptr}},
                            {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}},
                            "Neon Drift",
                            {{"productName", 7}},
                            {{"productName", "Neon Drift"}},
                            {{"productName", "a/b"}, {"exe", "x"}}});
  auto got = call("games_local", {{"games", asked}});
  ASSERT_TRUE(got.is_array());
  // Must stop the test on a mismatch, since the lines below index into the answer.
  ASSERT_EQ(got.size(), asked.size());
  // Entries 0, 1 and 5 have both members and can be passed to game_local unchanged. The bad name
  // in entry 5 gets a full not-installed record, not null: null is kept for entries of the wrong
  // shape.
  for (size_t i : {0u, 1u, 5u}) EXPECT_EQ(got[i], call("game_local", asked[i])) << i;
  EXPECT_EQ(got[1]["installed"], true);
  EXPECT_EQ(got[2], nullptr);
  EXPECT_EQ(got[3], nullptr);
  EXPECT_EQ(got[4], call("game_local", {{"productName", "Neon Drift"}, {"exe", nullptr}}));  // exe missing = null
  EXPECT_EQ(call("games_local", {{"games", json::array()}}), json::array());
}

TEST_F(LocalGames, GamesLocalRefusesOversizedLists) {
  json many = json::array();
  // The <= makes the list one entry longer than the limit. After one is erased the list is exactly
  // at the limit and must be accepted, which pins both sides of the boundary.
  for (size_t i = 0; i <= games::kMaxGamesLocal; i++) many.push_back({{"productName", "G"}, {"exe", nullptr}});
  EXPECT_EQ(host.commands.call("games_local", {{"games", many}}).error(), "bad request");
  many.erase(many.end() - 1);
  EXPECT_EQ(call("games_local", {{"games", many}}).size(), games::kMaxGamesLocal);
  EXPECT_FALSE(host.commands.call("games_local", {{"games", "x"}}).is_ok());
}

}  // namespace
}  // namespace tvx
