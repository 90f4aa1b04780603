// Tools, openers and the small process facilities on Windows.
#include <gtest/gtest.h>

#include "platform/file_reveal.h"
#include "platform/launch.h"
#include "platform/link_opener.h"
#include "platform/processes.h"
#include "platform/program_folders.h"
#include "platform/run_tool.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {

// An empty optional stands for a tool that could not be started, kept apart from one that ran and
// failed: reg answers 1 for a missing key, while an unknown program name and an empty argv give no
// code at all.
TEST(WindowsTools, ExitCodesOfToolsFoundOnThePath) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> code;
  };
  const std::vector<Case> cases = {
      {{"cmd", "/c", "exit 0"}, 0},
      {{"cmd", "/c", "exit 5"}, 5},
      {{"reg", "query", "HKCU\\Software\\TORVEX-no-such-key"}, 1},
      {{"torvex-no-such-tool"}, std::nullopt},
      {{}, std::nullopt},
  };
  // The last case has no argv[0], so the failure text must test for an empty argv before it names
  // the tool.
  for (const auto& c : cases) EXPECT_EQ(platform::run_tool(c.argv), c.code) << (c.argv.empty() ? "" : c.argv[0]);
}

TEST(WindowsTools, ABoundedRunIsStoppedAfterItsLimit) {
  TempFolder dir;
  // The probe must outlast the 300 ms for this to be a test of the limit. The second run has 60
  // seconds for a command that ends at once, so its code 4 must come through with timed_out false.
  auto stopped = platform::run_tool_bounded({probe_text(), "wait", platform::win::path_text(dir / "pid")},
                                            std::chrono::milliseconds(300));
  EXPECT_TRUE(stopped.timed_out);
  EXPECT_FALSE(stopped.exit_code);
  auto quick = platform::run_tool_bounded({"cmd", "/c", "exit 4"}, std::chrono::seconds(60));
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.exit_code, 4);
}

TEST(WindowsTools, DetachedLaunchReportsAnEarlyFailure) {
  // The result is the error, so nullopt means success: an early exit with 3 is reported, an early
  // exit with 0 is not.
  EXPECT_NE(platform::launch_detached({"cmd", "/c", "exit 3"}), std::nullopt);
  EXPECT_EQ(platform::launch_detached({"cmd", "/c", "exit 0"}), std::nullopt);
  EXPECT_NE(platform::launch_detached({"torvex-no-such-opener"}), std::nullopt);
  EXPECT_NE(platform::launch_detached({}), std::nullopt);
  TempFolder dir;
  fs::path pid_file = dir / "pid";
  EXPECT_EQ(platform::launch_detached({probe_text(), "wait", platform::win::path_text(pid_file)}), std::nullopt);
  // The launch hands back no pid, so the test takes it from the file the probe was told to write.
  // The ASSERT stops the test before an empty result is dereferenced.
  auto pid = wait_for_file(pid_file);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(platform::process_running(std::stoi(*pid)));
  // The detached probe was seen running just above, so the test has to end it itself.
  platform::kill_tree(std::stoi(*pid));
}

TEST(WindowsTools, TheRecordingLinkOpenerAppendsLines) {
  TempFolder dir;
  const std::string file = platform::win::path_text(dir / "links ไทย.txt");
  // The second call must add to the file and not replace it, hence both links are read back in
  // order. The Thai letters in the file name and the link check that UTF-8 survives the way.
  EXPECT_EQ(platform::open_link("record:" + file, "https://example.org/a"), std::nullopt);
  EXPECT_EQ(platform::open_link("record:" + file, "https://example.org/ไทย"), std::nullopt);
  EXPECT_EQ(read_text(dir / "links ไทย.txt"), "https://example.org/a\nhttps://example.org/ไทย\n");
  EXPECT_NE(platform::open_link("carrier-pigeon", "https://example.org/"), std::nullopt);
  EXPECT_NE(platform::open_link("record:" + platform::win::path_text(dir / "no folder" / "x.txt"), "u"), std::nullopt);
}

TEST(WindowsTools, ExplorerIsStartedForAFileAndAFolder) {
  TempFolder dir;
  ASSERT_EQ(platform::run_tool({"cmd", "/c", "echo x > \"" + platform::win::path_text(dir / "shown.txt") + "\""}), 0);
  EXPECT_EQ(platform::reveal_in_file_manager(dir / "shown.txt"), std::nullopt);
  EXPECT_EQ(platform::reveal_in_file_manager(dir.path()), std::nullopt);
  // A double quote cannot be part of a Windows file name, so this path must come back as an error.
  EXPECT_NE(platform::reveal_in_file_manager(platform::win::to_path("C:\\a\"b")), std::nullopt);
}

TEST(WindowsTools, OwnProcessFacts) {
  EXPECT_EQ(platform::own_pid(), static_cast<int>(GetCurrentProcessId()));
  EXPECT_TRUE(platform::process_running(platform::own_pid()));
  EXPECT_FALSE(platform::process_running(0));
  EXPECT_STREQ(platform::package_platform(), "windows-x86_64");
}

}  // namespace
}  // namespace tvx::wine_test
