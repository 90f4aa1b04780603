#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/platform/file_reveal.h"
#include "host/platform/launch.h"
#include "host/platform/link_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/session/fake_tools.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using test::FakeTools;

TEST(LinkOpener, RecordsUrls) {
  TempDir dir;
  auto file = dir / "links.txt";
  EXPECT_EQ(platform::open_link("record:" + file.string(), "https://torvex.gg/a"), std::nullopt);
  EXPECT_EQ(platform::open_link("record:" + file.string(), "https://torvex.gg/b"), std::nullopt);
  EXPECT_EQ(read_file(file), "https://torvex.gg/a\nhttps://torvex.gg/b\n");
  EXPECT_NE(platform::open_link("record:" + (dir / "no/such/dir/x").string(), "u"), std::nullopt);
  EXPECT_NE(platform::open_link("bogus", "u"), std::nullopt);
}

TEST(LinkOpener, SystemOpenerPassesTheUrlAsOneArgument) {
  FakeTools tools;
  tools.tool("xdg-open", 0);
  const std::string url = "https://torvex.gg/a b;$(touch x)'\"";
  EXPECT_EQ(platform::open_link("system", url), std::nullopt);
  EXPECT_EQ(tools.wait_calls(2), "xdg-open\n" + url + "\n");
}

TEST(LinkOpener, FailuresCarryTheReason) {
  FakeTools tools;
  tools.tool("xdg-open", 3);
  auto err = platform::open_link("system", "https://torvex.gg");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("status 3"), std::string::npos) << *err;
  auto missing = platform::launch_detached({"/no/such/program"});
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("No such file"), std::string::npos) << *missing;
}

TEST(FileReveal, SelectsFilesAndOpensFolders) {
  FakeTools tools;
  tools.tool("gdbus", 0);
  tools.tool("xdg-open", 0);
  TempDir dir;
  auto file = dir / "my shot's.png";
  write_file(file, "x");
  EXPECT_EQ(platform::reveal_in_file_manager(file), std::nullopt);
  std::string calls = tools.wait_calls(12);
  EXPECT_NE(calls.find("org.freedesktop.FileManager1.ShowItems\n['file://" + dir.path().string() +
                       "/my%20shot%27s.png']\n\n"),
            std::string::npos)
      << calls;
  fs::remove(tools.calls());
  EXPECT_EQ(platform::reveal_in_file_manager(dir.path()), std::nullopt);
  EXPECT_EQ(tools.wait_calls(2), "xdg-open\n" + dir.path().string() + "\n");
}

TEST(FileReveal, FallsBackToTheFolderWithoutAFileManagerService) {
  FakeTools tools;
  tools.tool("gdbus", 1);
  tools.tool("xdg-open", 0);
  TempDir dir;
  write_file(dir / "a.png", "x");
  EXPECT_EQ(platform::reveal_in_file_manager(dir / "a.png"), std::nullopt);
  std::string calls = tools.wait_calls(14);
  EXPECT_NE(calls.find("xdg-open\n" + dir.path().string() + "\n"), std::string::npos) << calls;
}

}  // namespace
}  // namespace tvx
