// System-wide shortcuts from a page of the real window: keys pressed by another X client
// reach the page's handler as Pressed then Released; an unregistered one stays silent; one
// that another program holds fails alone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "host/commands.h"
#include "host/core/host_context.h"
#include "host/shell/gtk_shell.h"
#include "tests/e2e/live/stand_in.h"
#include "tests/e2e/live/x11_support.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
using nlohmann::json;

// Each test gets its own host and window. The environment is switched first, and SetUp returns
// only when the page's bridge is up, since the scripts call it straight away.
class ShortcutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    isolate_environment(root_.path());
    host_ = std::make_unique<HostContext>(Config{});
    register_all_commands(*host_);
    shell_ = GtkShell::start(*host_, {"torvex"});
    ASSERT_TRUE(shell_);
    wait_for_bridge(shell_->view());
  }
  void TearDown() override {
    // The shell was started with a reference to the host, so it has to go first.
    shell_.reset();
    host_.reset();
  }

  json js(const std::string& body) { return run_js(shell_->view(), body); }

  void press(char letter) { ASSERT_TRUE(press_ctrl_alt(letter)); }

  // What the page's handlers saw, once it holds `count` entries.
  json seen(size_t count) {
    // On a timeout the last reading is still returned, so a failed comparison shows what did
    // arrive. Surplus entries are returned as well and break the equality.
    json out;
    wait_until([&] {
      out = js("return window.__seen;");
      return out.size() >= count;
    });
    return out;
  }

  TempDir root_{"tvx-shortcuts"};
  std::unique_ptr<HostContext> host_;
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(ShortcutWindowTest, PressedAndReleasedReachThePageUntilUnregistered) {
  EXPECT_EQ(js("return await window.__TVX_HOST__.shortcuts.isAvailable();"), true);
  js("window.__seen = [];"
     "const note = (e) => window.__seen.push(e.shortcut + ' ' + e.state);"
     "await window.__TVX_HOST__.shortcuts.register('Ctrl+Alt+KeyK', note);"
     "await window.__TVX_HOST__.shortcuts.register('Ctrl+Alt+KeyJ', note);"
     "return null;");
  press('k');
  EXPECT_EQ(seen(2), json({"Ctrl+Alt+KeyK Pressed", "Ctrl+Alt+KeyK Released"}));

  js("await window.__TVX_HOST__.shortcuts.unregister(['Ctrl+Alt+KeyK']); return null;");
  press('k');
  press('j');  // its events come after whatever K would have given
  // Four entries rather than six: the second K press added nothing, and waiting for J's pair
  // proves it without a fixed delay.
  EXPECT_EQ(seen(4), json({"Ctrl+Alt+KeyK Pressed", "Ctrl+Alt+KeyK Released",
                           "Ctrl+Alt+KeyJ Pressed", "Ctrl+Alt+KeyJ Released"}));
  js("await window.__TVX_HOST__.shortcuts.unregister(['Ctrl+Alt+KeyJ']); return null;");
}

TEST_F(ShortcutWindowTest, AKeyAnotherProgramHoldsFailsAlone) {
  // Another X client takes Ctrl+Alt+L first.
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  auto code = static_cast<xcb_keycode_t>(keycode_of('l'));
  // The checked request waits for the server's verdict, so the grab is settled before the page
  // tries the same key. The reply is null when there was no error, which free accepts.
  free(xcb_request_check(other, xcb_grab_key_checked(other, 1, root,
                                                     XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
  // Both outcomes of each registration become plain values, 'ok' or the rejection itself, so one
  // refused key doesn't end the script before the other two are tried.
  json result = js(
      "const s = window.__TVX_HOST__.shortcuts;"
      "const taken = await s.register('Ctrl+Alt+KeyL', () => {}).then(() => 'ok', (e) => e);"
      "const free = await s.register('Ctrl+Alt+KeyM', () => {}).then(() => 'ok', (e) => e);"
      "const bad = await s.register('Ctrl+Alt+Nothing', () => {}).then(() => 'ok', (e) => e);"
      "await s.unregister(['Ctrl+Alt+KeyM']);"
      "return {taken, free, bad};");
  // The X server drops a client's grabs when it disconnects, so this connection has to stay open
  // until the page's script has finished.
  xcb_disconnect(other);
  EXPECT_EQ(result["taken"], "ปุ่มลัดนี้ถูกโปรแกรมอื่นใช้อยู่: Ctrl+Alt+KeyL");
  EXPECT_EQ(result["free"], "ok");
  EXPECT_EQ(result["bad"], "ปุ่มลัดไม่ถูกต้อง: Ctrl+Alt+Nothing");
}

}  // namespace
}  // namespace tvx::test
