/*
 * Exercises the platform layer under the game manager: the file-backed registry, folder sizes,
 * mounts, the scripted folder picker and process lists. Most tests build their input in a fresh
 * temporary folder or pass it in directly. The mount and process list tests ask the running Linux
 * system, so they check only what holds on any such machine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/games/process_snapshot.h"
#include "platform/disks.h"
#include "platform/folder_picker.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::Registry;

TEST(RegistryStore, WriteReadMergeDelete) {
  test::TempDir dir;
  Registry reg(dir.path());
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon Drift";
  EXPECT_EQ(reg.read_key(Hive::CurrentUser, key), std::nullopt);
  ASSERT_TRUE(reg.write_values(Hive::CurrentUser, key, {{"DisplayVersion", {"REG_SZ", "1.0"}}}));
  // The second write names other values; DisplayVersion must still be there afterwards, so a write
  // merges into the key instead of replacing it.
  ASSERT_TRUE(reg.write_values(Hive::CurrentUser, key,
                               {{"Size", {"REG_DWORD", 7}}, {"Multi", {"REG_MULTI_SZ", {"a", "b"}}}}));
  auto values = reg.read_key(Hive::CurrentUser, key);
  ASSERT_TRUE(values);
  // as_text gives the text of a string value and the first element of a multi-string, so {"a",
  // "b"} reads as "a".
  EXPECT_EQ(Registry::as_text(values->at("DisplayVersion")), "1.0");
  EXPECT_EQ(Registry::as_text(values->at("Size")), std::nullopt);  // not a string type
  EXPECT_EQ(Registry::as_text(values->at("Multi")), "a");
  // Each key component is a folder below the hive's folder, and the key's values sit together in
  // one values.json.
  EXPECT_TRUE(fs::exists(dir / "HKCU/Software/Microsoft/Windows/CurrentVersion/Uninstall/Neon Drift/values.json"));
  EXPECT_EQ(reg.read_key(Hive::LocalMachine, key), std::nullopt);
  EXPECT_TRUE(reg.delete_key(Hive::CurrentUser, key));
  EXPECT_EQ(reg.read_key(Hive::CurrentUser, key), std::nullopt);
  EXPECT_TRUE(reg.read_key(Hive::CurrentUser, "Software\\Microsoft"));  // parents stay
}

TEST(RegistryStore, HostileComponentsStayInsideTheRoot) {
  test::TempDir dir;
  Registry reg(dir.path());
  // Each name must become exactly one folder directly below Uninstall, with no leading dot. The
  // length 3 is needed to carry the NUL inside the string, and "values.json" would otherwise clash
  // with the file that holds a key's values.
  for (std::string name : std::vector<std::string>{"..", ".", "a/../../b", std::string("x\0y", 3), "100%", "values.json", ".hidden"}) {
    auto folder = reg.key_folder(Hive::CurrentUser, "Uninstall\\" + name);
    EXPECT_EQ(folder.parent_path(), dir / "HKCU" / "Uninstall") << name;
    EXPECT_NE(folder.filename().string().front(), '.') << name;
    ASSERT_TRUE(reg.write_values(Hive::CurrentUser, "Uninstall\\" + name, {{"A", {"REG_SZ", name}}}));
    // Reading back through the same name shows that the mapping to a folder name is stable for a
    // write and a later read.
    EXPECT_EQ(Registry::as_text(reg.read_key(Hive::CurrentUser, "Uninstall\\" + name)->at("A")), name);
  }
  EXPECT_FALSE(reg.delete_key(Hive::CurrentUser, ""));  // never the whole hive
}

TEST(RegistryStore, UnreadableValuesFileReadsAsNoValues) {
  test::TempDir dir;
  Registry reg(dir.path());
  // key_folder puts the damaged file exactly where read_key will look. The key then exists with no
  // values, which differs from the nullopt of a missing key.
  test::write_file(reg.key_folder(Hive::LocalMachine, "K") / "values.json", "{broken");
  auto values = reg.read_key(Hive::LocalMachine, "K");
  ASSERT_TRUE(values);
  EXPECT_TRUE(values->empty());
}

TEST(RegistryStore, DeeplyNestedValuesFileReadsAsNoValues) {
  test::TempDir dir;
  Registry reg(dir.path());
  const size_t depth = 1'000'000;  // deep enough to overflow the stack of a recursive copy
  // The harmless "ok" value shares the file with the nested one. It is dropped as well: the file
  // is rejected as a whole, not value by value.
  test::write_file(reg.key_folder(Hive::CurrentUser, "K") / "values.json",
                   R"({"ok":{"type":"REG_SZ","data":"x"},"deep":{"type":"REG_SZ","data":)" +
                       std::string(depth, '[') + std::string(depth, ']') + "}}");
  auto values = reg.read_key(Hive::CurrentUser, "K");
  ASSERT_TRUE(values);
  EXPECT_TRUE(values->empty());
}

TEST(RegistryStore, RootFromConfigThenEnvironment) {
  ::setenv("TORVEX_REGISTRY", "/tmp/reg-env", 1);
  // A configured root wins even while the variable is set. An empty one falls through to
  // TORVEX_REGISTRY, and with that unset to a folder below XDG_DATA_HOME.
  EXPECT_EQ(Registry::default_root("/tmp/reg-config"), "/tmp/reg-config");
  EXPECT_EQ(Registry::default_root(""), "/tmp/reg-env");
  ::unsetenv("TORVEX_REGISTRY");
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(Registry::default_root(""), "/tmp/xdg-data/torvex/registry");
}

TEST(FolderSize, RegularFilesOnlyLinksNotFollowedDepthLimited) {
  test::TempDir dir;
  test::write_file(dir / "a", std::string(100, 'a'));
  test::write_file(dir / "sub/b", std::string(20, 'b'));
  // Following these links would count the 20 bytes of sub/b or the 100 bytes of `a` a second time.
  fs::create_symlink(dir / "sub", dir / "link-to-sub");
  fs::create_symlink(dir / "a", dir / "link-to-a");
  fs::path deep = dir.path();
  for (int level = 1; level <= 25; ++level) {
    deep /= "d";
    // The file at level n holds n bytes, so the total shows where the walk stopped: counting level
    // 25 as well would give 325 instead of 300.
    test::write_file(deep / "f", std::string(static_cast<size_t>(level), 'x'));
  }
  // Levels 1..24 count (1+...+24 = 300); level 25 does not.
  EXPECT_EQ(platform::folder_size(dir.path(), 24), 100u + 20u + 300u);
  // A missing folder has size 0 and is not an error.
  EXPECT_EQ(platform::folder_size(dir / "missing", 24), 0u);
}

TEST(Mounts, RootIsListedWithSpace) {
  auto mounts = platform::mount_points();
  EXPECT_NE(std::find(mounts.begin(), mounts.end(), "/"), mounts.end());
  auto space = platform::disk_space("/");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
}

TEST(FolderPicker, ScriptTakesOneLinePerCall) {
  test::TempDir dir;
  test::write_file(dir / "answers", "/data/games\n\n/other\n");
  auto file = (dir / "answers").string();
  // The position carries over between calls with the same file. An empty line uses up a call, so
  // "/other" arrives on the third one.
  EXPECT_EQ(platform::pick_folder_scripted(file), "/data/games");
  EXPECT_EQ(platform::pick_folder_scripted(file), std::nullopt);  // empty line = cancelled
  EXPECT_EQ(platform::pick_folder_scripted(file), "/other");
  EXPECT_EQ(platform::pick_folder_scripted(file), std::nullopt);  // no line left
}

TEST(ProcessSnapshot, OneRefreshPerMaximumAge) {
  int listings = 0;
  // The listing function is passed in, which lets the test count how often the snapshot really
  // asks for processes.
  games::ProcessSnapshot snapshot([&] {
    ++listings;
    return std::vector<platform::ProcessEntry>{{10, "/g/Neon/NeonDrift"}, {11, "/g/neon/neondrift"}, {12, "/g/x"}};
  });
  EXPECT_EQ(snapshot.pids_of("/G/NEON/NeonDrift", 1), (std::vector<int>{10, 11}));
  // Together with the call above this makes 65 lookups from one listing, including lookups of a
  // path that matches nothing. It relies on the loop ending within the maximum age.
  for (int i = 0; i < 64; ++i) snapshot.pids_of("/g/other", 1);
  EXPECT_EQ(listings, 1);
  snapshot.pids_of("/g/x", 0);  // a maximum age of 0 always refreshes
  EXPECT_EQ(listings, 2);
}

TEST(ProcessSnapshot, WholePathComparedLetterCaseIgnored) {
  std::vector<platform::ProcessEntry> list{{1, "/g/A/Game"}, {2, "/g/A/Game2"}, {3, "/G/a/game"}};
  // "Game2" merely starts with the wanted path and is left out; "Gam" below is the reverse case, a
  // path that is only the start of a real one.
  EXPECT_EQ(games::matching_pids(list, "/g/a/GAME"), (std::vector<int>{1, 3}));
  EXPECT_TRUE(games::matching_pids(list, "/g/A/Gam").empty());
}

TEST(ProcessList, SeesThisProcess) {
  // The kernel's link to the running executable gives the path to expect, so the test depends on
  // neither the build folder nor the program's name.
  auto self = fs::read_symlink("/proc/self/exe");
  auto list = platform::list_processes();
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const auto& p) {
    return p.pid == ::getpid() && p.exe == self.string();
  }));
}

}  // namespace
}  // namespace tvx
