// Second starts of the real program: it hands its arguments to the running copy and leaves.
#include <gtk/gtk.h>
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "host/commands.h"
#include "host/core/host_context.h"
#include "host/shell/gtk_shell.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path instance_socket() {
  return fs::path(std::getenv("XDG_RUNTIME_DIR")) / gtk_shell::kInstanceName / "instance.sock";
}

// The window shell in this process, its page listening for deep links. The page itself takes
// a link when it hears the event; every link taken, by anyone, is recorded in `taken`.
struct RunningWindow {
  HostContext host{Config{}};
  std::vector<json> taken;
  std::unique_ptr<GtkShell> shell;
  WebKitWebView* view = nullptr;

  // The window is gone from the display before the next test counts windows.
  ~RunningWindow() {
    shell.reset();
    pump_until([] { return count_torvex_windows() == 0; });
  }

  void start() {
    register_all_commands(host);
    auto take = host.commands.find("deep_link_take")->run;
    host.commands.add({"deep_link_take", {}, Mode::Immediate, [this, take](const json& a) {
                         Outcome out = take(a);
                         if (out.is_ok() && !out.value().is_null()) taken.push_back(out.value());
                         return out;
                       }});
    shell = GtkShell::start(host, {"torvex"});
    ASSERT_TRUE(shell);
    view = shell->view();
    wait_for_bridge(view);
    run_js(view,
           "window.__links = 0; window.__barrier = 0;"
           "await window.__TVX_HOST__.listen('tvx://deep-link', () => window.__links++);"
           "await window.__TVX_HOST__.listen('tvx://test-barrier', () => window.__barrier++);");
  }
};

TEST(SecondStart, RunningWindowTakesTheDeepLinkAndStaysTheOnlyOne) {
  TempDir root("tvx-second");
  isolate_environment(root.path());
  RunningWindow w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  HostContext& host = w.host;
  std::vector<json>& taken = w.taken;
  WebKitWebView* view = w.view;
  ASSERT_TRUE(pump_until([] { return count_torvex_windows() == 1; }));

  Child second({torvex_binary().string(), "torvex://open?game=abc"});
  EXPECT_EQ(second.wait(), 0);
  ASSERT_TRUE(pump_until([&] { return run_js(view, "return window.__links") == 1; }));
  run_js(view, "return await window.__TVX_HOST__.invoke('deep_link_take')");
  EXPECT_EQ(taken, std::vector<json>{json({{"action", "open"}, {"game", "abc"}})});
  EXPECT_EQ(count_torvex_windows(), 1);

  // Without a deep link: still handed over, and no event. The barrier event is emitted after
  // the hand-over was processed, so any deep-link event would have arrived before it.
  Child third({torvex_binary().string(), "--autostart"});
  EXPECT_EQ(third.wait(), 0);
  g_idle_add(
      [](gpointer h) -> gboolean {
        static_cast<HostContext*>(h)->events.emit("tvx://test-barrier");
        return G_SOURCE_REMOVE;
      },
      &host);
  ASSERT_TRUE(pump_until([&] { return run_js(view, "return window.__barrier") == 1; }));
  EXPECT_EQ(run_js(view, "return window.__links"), 1);
  EXPECT_EQ(count_torvex_windows(), 1);
  run_js(view, "return await window.__TVX_HOST__.invoke('deep_link_take')");
  EXPECT_EQ(taken.size(), 1u);
}

TEST(SecondStart, WithoutADisplayItStillHandsTheLinkToTheWindow) {
  TempDir root("tvx-second");
  isolate_environment(root.path());
  RunningWindow w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  ASSERT_TRUE(pump_until([] { return count_torvex_windows() == 1; }));

  // As a desktop session without X would start it: no DISPLAY, no Wayland either.
  Child second({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", torvex_binary().string(),
                "torvex://open?game=nodisplay"});
  EXPECT_EQ(second.wait(), 0);
  ASSERT_TRUE(pump_until([&] { return run_js(w.view, "return window.__links") == 1; }));
  run_js(w.view, "return await window.__TVX_HOST__.invoke('deep_link_take')");
  EXPECT_EQ(w.taken, std::vector<json>{json({{"action", "open"}, {"game", "nodisplay"}})});
  EXPECT_EQ(count_torvex_windows(), 1);
}

TEST(SecondStart, SeparateProgramsKeepOneWindowAndTheFirstExitsCleanly) {
  TempDir root("tvx-second");
  isolate_environment(root.path());
  Child first({torvex_binary().string()});
  ASSERT_TRUE(pump_until([] { return count_torvex_windows() == 1; }));

  Child second({torvex_binary().string(), "torvex://open?game=abc"});
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(count_torvex_windows(), 1);
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)));  // still running

  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(fs::exists(instance_socket()));
  ASSERT_TRUE(pump_until([] { return count_torvex_windows() == 0; }));
}

}  // namespace
}  // namespace tvx::test
