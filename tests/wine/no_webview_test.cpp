// torvex.exe without --serve on a machine without the WebView2 runtime (Wine has none): the
// user gets a message box saying what to install and that --serve still works, the same text
// goes to standard error, and the program ends with its own exit code once the box is closed;
// never a blank window, a crash or a hang. The loader DLL lies beside torvex.exe in the build.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/child_process.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {

fs::path launcher_binary() { return build_path_from_env("TVX_LAUNCHER"); }

TEST(NoWebView, TellsWhatToInstallAndEnds) {
  ASSERT_TRUE(fs::is_regular_file(launcher_binary())) << platform::win::path_text(launcher_binary());
  ASSERT_TRUE(fs::is_regular_file(launcher_binary().parent_path() / L"WebView2Loader.dll"));
  std::mutex mutex;
  std::condition_variable changed;
  std::string logged;
  std::optional<std::optional<int>> exit;
  platform::ChildEvents events;
  events.on_line = [&](bool from_stderr, std::string line) {
    std::lock_guard lock(mutex);
    if (from_stderr) logged += line + "\n";
  };
  events.on_exit = [&](std::optional<int> code, std::string) {
    std::lock_guard lock(mutex);
    exit = code;
    changed.notify_all();
  };
  auto started = platform::ChildProcess::start({launcher_binary(), {}, {}}, events);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ChildProcess>>(started)) << std::get<std::string>(started);
  auto child = std::get<std::shared_ptr<platform::ChildProcess>>(started);
  auto ended = [&] {
    std::lock_guard lock(mutex);
    return exit.has_value();
  };

  Box box;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!(box = find_box(child->pid())).window) {
    ASSERT_FALSE(ended()) << "torvex.exe ended without a message box: " << logged;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no message box";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const char* part : {"ไม่มี Microsoft Edge WebView2 Runtime", "ติดตั้ง Evergreen WebView2 Runtime จาก Microsoft",
                           "torvex.exe --serve", "Install the Evergreen WebView2 Runtime"})
    EXPECT_NE(box.text.find(part), std::string::npos) << part << "\n" << box.text;
  // Until the box is closed the program waits; then it ends with its own code.
  EXPECT_FALSE(ended());
  PostMessageW(box.window, WM_COMMAND, IDOK, 0);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return exit.has_value(); }));
  EXPECT_EQ(*exit, 3);
  EXPECT_NE(logged.find("ไม่มี Microsoft Edge WebView2 Runtime"), std::string::npos) << logged;
  EXPECT_NE(logged.find("torvex.exe --serve"), std::string::npos) << logged;
}

}  // namespace
}  // namespace tvx::wine_test
