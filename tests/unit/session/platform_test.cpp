#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file_reveal.h"
#include "platform/launch.h"
#include "platform/link_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/session/fake_tools.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using test::FakeTools;

TEST(AtomicFile, ReplacesPrivatelyAndCleansUp) {
  TempDir dir;
  const fs::path target = dir / "secret.json";
  write_file(target, "old");
  chmod(target.c_str(), 0644);
  EXPECT_EQ(platform::write_private_file_atomically(target, "new"), std::nullopt);
  EXPECT_EQ(read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link planted in the file's place is replaced, not followed.
  write_file(dir / "elsewhere", "keep");
  fs::remove(target);
  fs::create_symlink(dir / "elsewhere", target);
  EXPECT_EQ(platform::write_private_file_atomically(target, "mine"), std::nullopt);
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  auto err = platform::write_private_file_atomically(dir / "missing" / "x.json", "x");
  ASSERT_TRUE(err);
  // The error names the file the caller asked for, never the temporary one beside it.
  EXPECT_EQ(err->rfind((dir / "missing" / "x.json").string() + ": ", 0), 0u) << *err;
  EXPECT_EQ(err->find(".tmp"), std::string::npos) << *err;
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.path().extension() == ".tmp";
  EXPECT_EQ(entries, 0u);
}

TEST(LinkOpener, RecordsUrls) {
  TempDir dir;
  auto file = dir / "links.txt";
  // The "record:" opener appends one line per link to the file instead of starting a browser.
  EXPECT_EQ(platform::open_link("record:" + file.string(), "https://torvex.gg/a"), std::nullopt);
  EXPECT_EQ(platform::open_link("record:" + file.string(), "https://torvex.gg/b"), std::nullopt);
  EXPECT_EQ(read_file(file), "https://torvex.gg/a\nhttps://torvex.gg/b\n");
  EXPECT_NE(platform::open_link("record:" + (dir / "no/such/dir/x").string(), "u"), std::nullopt);
  EXPECT_NE(platform::open_link("bogus", "u"), std::nullopt);
}

TEST(LinkOpener, SystemOpenerPassesTheUrlAsOneArgument) {
  FakeTools tools;
  tools.tool("xdg-open", 0);
  // A shell would split this at the space and run the touch. Arriving as one logged line, it
  // proves that no shell handles it.
  const std::string url = "https://torvex.gg/a b;$(touch x)'\"";
  EXPECT_EQ(platform::open_link("system", url), std::nullopt);
  EXPECT_EQ(tools.wait_calls(2), "xdg-open\n" + url + "\n");
}

TEST(LinkOpener, FailuresCarryTheReason) {
  FakeTools tools;
  tools.tool("xdg-open", 3);
  auto err = platform::open_link("system", "https://torvex.gg");
  ASSERT_TRUE(err);
  // The opener's exit status gets back to the caller, so open_link cannot return before the tool
  // has ended.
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
  // The script logs its name and each argument on a line of its own, so this waits for gdbus and
  // eleven arguments.
  std::string calls = tools.wait_calls(12);
  // The quote in the name must become %27, or it would end the quoted string inside the array
  // argument. The blank line is an empty last argument.
  EXPECT_NE(calls.find("org.freedesktop.FileManager1.ShowItems\n['file://" + dir.path().string() +
                       "/my%20shot%27s.png']\n\n"),
            std::string::npos)
      << calls;
  // Otherwise the old lines would already satisfy the next wait.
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
  // The twelve lines of the failed gdbus call and two from xdg-open, which gets the parent folder.
  std::string calls = tools.wait_calls(14);
  EXPECT_NE(calls.find("xdg-open\n" + dir.path().string() + "\n"), std::string::npos) << calls;
}

}  // namespace
}  // namespace tvx
