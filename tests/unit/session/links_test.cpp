/*
 * Checks path_inside_folder, which decides whether a path the page asks to reveal lies in the
 * downloads folder, comparing whole path components rather than leading text.
 */
#include <gtest/gtest.h>

#include "host/session/links.h"

namespace tvx {
namespace {

TEST(RevealPath, InsideDownloads) {
  // Never created by this test, so the answers cannot depend on the folder existing.
  const std::filesystem::path folder = "/home/u/Downloads/TORVEX";
  const std::pair<std::string, bool> cases[] = {
      {"/home/u/Downloads/TORVEX", true},  // the folder itself
      {"/home/u/Downloads/TORVEX/", true},
      {"/home/u/Downloads/TORVEX/game/shot.png", true},
      {"/home/u/Downloads/TORVEX/./game", true},
      {"/home/u//Downloads/TORVEX/a.png", true},
      {"/home/u/Downloads/TORVEX/../secret", false},
      {"/home/u/Downloads/TORVEX/a..b.png", false},  // any ".." in the text
      {"/home/u/Downloads/TORVEX-evil/a.png", false},  // sibling with the same prefix
      {"/home/u/Downloads/TORVEXX", false},
      {"/home/u/Downloads", false},
      {"/home/u/Downloads/torvex/a.png", false},
      {"Downloads/TORVEX/a.png", false},  // relative
      {"TORVEX", false},
      {"", false},
      {"/", false},
  };
  // Doubled slashes and "." do not matter, but letter case does.
  for (const auto& [path, ok] : cases) EXPECT_EQ(path_inside_folder(path, folder), ok) << path;
}

}  // namespace
}  // namespace tvx
