/*
 * Feeds literal inputs to the rules for game names, registry path values, folders, launch tokens,
 * installer file names, versions and mount points, and compares the results with fixed answers.
 * The longer lists are tables of input and expected result walked by one loop, which streams the
 * input into the failure message so that a failing row can be found. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "host/games/game_rules.h"

namespace tvx::games {
namespace {

// The 80-byte limit applies after trimming: 80 letters between two spaces make 82 bytes and pass,
// while 81 letters fail.
TEST(GameName, Table) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"Neon Drift", true},
      {"  Neon Drift \t", true},
      {"\xE3\x80\x80Neon\xE3\x80\x80", true},  // ideographic spaces trimmed
      {"", false},
      {"   ", false},
      {std::string(80, 'a'), true},
      {" " + std::string(80, 'a') + " ", true},
      {std::string(81, 'a'), false},
      {"a..b", false},
      {"..", false},
      {".", false},
      {"a.b", true},
      {"a/b", false},
      {"a\\b", false},
      {"C:", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\x7F" "b", false},
      {"a\xC2\x85" "b", false},  // U+0085
      {"a\xC2\x9F" "b", false},  // U+009F
      {"a\xC2\xA0" "b", true},   // no-break space inside is kept
      {"เกมไทย", true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_game_name(c.name), c.ok) << c.name;
}

// A value that opens with a quote ends at the next quote, which drops arguments and icon indexes,
// or at the end when no quote closes it. Without quotes, one trailing comma and number is cut, and
// only if the number fits a signed 32-bit integer: 2147483647 goes, 2147483648 stays. "/x,1,2"
// loses just ",2".
TEST(CleanPathValue, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  /games/a/Game  ", "/games/a/Game"},
      {"\"/games/a b/uninstall\" /S", "/games/a b/uninstall"},
      {"\"/games/a/Game.exe\",0", "/games/a/Game.exe"},
      {"\"/games/unterminated", "/games/unterminated"},
      {"/games/a/Game.exe,0", "/games/a/Game.exe"},
      {"/games/a/Game.exe, -3 ", "/games/a/Game.exe"},
      {"/games/a/Game.exe,+7", "/games/a/Game.exe"},
      {"/games/a/Game.exe,2147483647", "/games/a/Game.exe"},
      {"/games/a/Game.exe,-2147483648", "/games/a/Game.exe"},
      {"/games/a/Game.exe,2147483648", "/games/a/Game.exe,2147483648"},
      {"/games/a/Game.exe,+", "/games/a/Game.exe,+"},
      {"/games/a/Game.exe,1a", "/games/a/Game.exe,1a"},
      {"/games/a,b/Game", "/games/a,b/Game"},
      {"/x,1,2", "/x,1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_path_value(c.in), c.out) << c.in;
}

// A missing or blank setting gives the default, but an unusable one gives nullopt, so a bad choice
// is never silently replaced by the default. The length counts the leading slash: 1 + 198 bytes
// pass, 1 + 199 do not.
TEST(GamesFolder, Table) {
  const std::string def = "/home/u/.local/share/TORVEX/Games";
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {std::nullopt, def},
      {"", def},
      {"  \t ", def},
      {" /data/games ", "/data/games"},
      {"/", "/"},
      {"C:", std::nullopt},
      {"games", std::nullopt},
      {"/" + std::string(198, 'a'), "/" + std::string(198, 'a')},  // 199 bytes
      {"/" + std::string(199, 'a'), std::nullopt},                  // 200 bytes
      {"/data/\"games", std::nullopt},
      {"/data/../etc", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"/data/ga\x01mes", std::nullopt},
      {"/data/ga\xC2\x80mes", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_games_folder(c.in, def), c.out) << c.in.value_or("<null>");
}

// An unusable recorded folder counts as no folder, and the path is then built from the base folder
// and the trimmed game name. A base that ends in a slash does not get a second one.
TEST(InstallFolder, PresentFolderWinsOnlyWhenUsable) {
  EXPECT_EQ(install_folder(std::string("/old/Neon"), "/new", " Neon Drift "), "/old/Neon");
  EXPECT_EQ(install_folder(std::nullopt, "/new", " Neon Drift "), "/new/Neon Drift");
  EXPECT_EQ(install_folder(std::string("relative"), "/new/", "Neon"), "/new/Neon");
  EXPECT_EQ(install_folder(std::string("/old/\"x"), "/new", "Neon"), "/new/Neon");
}

// Dots, dashes and underscores pass, but the standard Base64 characters "+", "/" and "=" do not.
// The limit of 4096 is inclusive.
TEST(LaunchToken, Table) {
  struct Case {
    std::string token;
    bool ok;
  } cases[] = {
      {"abc.DEF-123_x", true}, {std::string(4096, 'a'), true}, {std::string(4097, 'a'), false},
      {"", false},             {"a+b", false},                 {"a/b", false},
      {"a b", false},          {"a=b", false},                 {"tök", false},
  };
  // The token is cut to 20 bytes so that a failing 4097-byte row does not flood the log.
  for (const auto& c : cases) EXPECT_EQ(check_launch_token(c.token), c.ok) << c.token.substr(0, 20);
}

// Dots survive in the version but not in the product name: "a_b.c" becomes "a_b_c", while "1.2.0"
// is kept. Slashes are replaced in both, so the result stays a single file name even for "../x".
TEST(InstallerFileName, Table) {
  EXPECT_EQ(installer_file_name("neon-drift", "1.2.0"), "neon-drift-1.2.0-setup.exe");
  EXPECT_EQ(installer_file_name("neon drift", "1.2.0+build"), "neon_drift-1.2.0_build-setup.exe");
  EXPECT_EQ(installer_file_name("../../etc", "../x"), "______etc-.._x-setup.exe");
  EXPECT_EQ(installer_file_name("เกม", "1.0"), "___-1.0-setup.exe");  // one underscore per character
  EXPECT_EQ(installer_file_name("a_b.c", "1_0"), "a_b_c-1_0-setup.exe");
}

// Outdated means different, not older: 1.3.0 and 1.1.0 both count against 1.2.0. Leading
// lower-case "v" letters are removed first, and an unknown version on either side gives false.
TEST(Versions, LeadingVAndOutdated) {
  EXPECT_EQ(strip_leading_v("vv1.2"), "1.2");
  EXPECT_EQ(strip_leading_v("V1.2"), "V1.2");
  EXPECT_FALSE(is_outdated(std::string("v1.2.0"), std::string("1.2.0")));
  EXPECT_TRUE(is_outdated(std::string("1.3.0"), std::string("1.2.0")));
  EXPECT_TRUE(is_outdated(std::string("1.1.0"), std::string("1.2.0")));
  EXPECT_FALSE(is_outdated(std::nullopt, std::string("1.2.0")));
  EXPECT_FALSE(is_outdated(std::string("1.2.0"), std::nullopt));
}

// The whole name must match; a trailing space or digit makes it another name.
TEST(LauncherName, AnyLetterCase) {
  for (const char* n : {"TORVEX", "torvex", "ToRvEx"}) EXPECT_TRUE(is_launcher_name(n)) << n;
  for (const char* n : {"TORVEX ", "TORVEX2", "Neon"}) EXPECT_FALSE(is_launcher_name(n)) << n;
}

// The answer is an index into the list, so the order of the mounts matters to these numbers.
TEST(PickDisk, LongestMountHoldingTheFolder) {
  std::vector<std::string> mounts = {"/", "/data", "/data/games", "/dat", "/data/games"};
  EXPECT_EQ(pick_disk("/data/games/Neon", mounts), 4u);  // longest; the later of equals
  EXPECT_EQ(pick_disk("/DATA/x", mounts), 1u);           // letter case ignored
  EXPECT_EQ(pick_disk("/database", mounts), 0u);         // "/data" does not hold "/database"
  EXPECT_EQ(pick_disk("/data", mounts), 1u);
  // Without "/" in the list no mount holds the folder, and there is no fallback index.
  EXPECT_EQ(pick_disk("/x", std::vector<std::string>{"/data"}), std::nullopt);
}

TEST(ExePath, JoinAndSuffix) {
  EXPECT_EQ(join_exe("/g/Neon", "NeonDrift"), "/g/Neon/NeonDrift");
  EXPECT_EQ(join_exe("/g/Neon/", "bin/NeonDrift"), "/g/Neon/bin/NeonDrift");
  // An absolute executable path replaces the folder instead of being appended to it.
  EXPECT_EQ(join_exe("/g/Neon", "/opt/NeonDrift"), "/opt/NeonDrift");
  EXPECT_TRUE(has_exe_suffix("/g/Game.EXE"));
  EXPECT_FALSE(has_exe_suffix("/g/game.ico"));
}

}  // namespace
}  // namespace tvx::games
