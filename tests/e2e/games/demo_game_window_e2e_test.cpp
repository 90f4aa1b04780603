// The Linux demo game on an X display (a private Xvfb) and without one: installed by its real
// one-file installer, started and closed by the launcher's game commands, keys pressed into its
// window through the real key injector (XTest) and read back from keys.json.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/key_table.h"
#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "platform/key_injector.h"
#include "tests/e2e/shell/harness.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path demo_bin(const std::string& name) { return fs::path(TVX_PROGRAMS_DIR) / "demo-game" / name; }

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  return test::wait_for(condition, limit);
}

template <typename T>
std::unique_ptr<T, decltype(&std::free)> own(T* p) {
  return {p, &std::free};
}

// The test's own view of the display: who has the focus, and the window manager's close request.
class XView {
 public:
  XView() : c_(xcb_connect(nullptr, nullptr)) {}
  ~XView() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }

  xcb_window_t focus() {
    auto reply = own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
  }
  std::string title(xcb_window_t w) {
    auto reply = own(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }
  void ask_to_close(xcb_window_t w) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  xcb_connection_t* c_;
};

class DemoGameWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::start_private_display();
    display = std::getenv("DISPLAY");
  }
  static void TearDownTestSuite() { test::stop_private_display(); }

  DemoGameWindow() {
    ::setenv("DISPLAY", display.c_str(), 1);
    Config config;
    config.registry_root.clear();  // the isolated user's TORVEX_REGISTRY
    host = std::make_unique<HostContext>(config);
    register_games_commands(*host);
  }
  ~DemoGameWindow() override {
    if (host) call("game_close", game);  // a failed test leaves no game behind
    host->pools.stop();
    ::setenv("DISPLAY", display.c_str(), 1);
  }

  // Installs the product with the real packed installer, as a publisher's installer does.
  void install() {
    const fs::path pack = user.home() / "setup";
    ASSERT_EQ(test::run_program({demo_bin("torvex-demo-pack").string(), "--stub",
                                 demo_bin("torvex-demo-installer-stub").string(), "--game",
                                 demo_bin("torvex-demo-game").string(), "--uninstaller",
                                 demo_bin("torvex-demo-uninstaller").string(), "--product", "Neon Drift", "--exe",
                                 "NeonDrift", "--version", "1.0.0", "--out", pack.string()}),
              0);
    ASSERT_EQ(test::run_program({pack.string(), "/S", "/KX", "/D=" + dir.string()}), 0);
  }
  void launch(const std::string& token) {
    auto args = game;
    args["token"] = token;
    auto r = call("game_launch", args);
    ASSERT_TRUE(r.is_ok()) << r.error();
    ASSERT_TRUE(wait_for([&] {
      auto info = test::read_json_file(dir / "launch-info.json");
      return info.is_object() && info["token"] == token;
    }));
    ASSERT_TRUE(wait_for([&] { return running(); }));  // the launcher's view of processes lags a moment
  }
  bool running() { return call("game_local", game).value().value("running", false); }
  // The focused window once it is the game's (it takes the focus when it maps).
  xcb_window_t game_window(XView& x) {
    xcb_window_t w = XCB_WINDOW_NONE;
    wait_for([&] {
      w = x.focus();
      return w > XCB_INPUT_FOCUS_POINTER_ROOT && x.title(w) == "Neon Drift";
    });
    return w;
  }
  // Presses and releases `name` until keys.json shows its press followed by its release.
  bool press(const std::string& name, uint32_t keysym) {
    auto injector = platform::make_key_injector();
    auto vk = live::key_by_name(name);
    if (!vk) return false;
    platform::KeyStroke stroke{*vk, live::keysym_for_vk(*vk), live::is_extended_vk(*vk)};
    return wait_for([&] {
      if (injector->send(stroke, true) || injector->send(stroke, false)) return false;
      auto keys = test::read_json_file(dir / "keys.json");
      if (!keys.is_object()) return false;
      bool pressed = false;
      for (const auto& k : keys.value("keys", json::array())) {
        if (k.value("keysym", 0u) != keysym || !k["keycode"].is_number()) continue;
        if (k.value("down", false)) pressed = true;
        else if (pressed) return true;
      }
      return false;
    });
  }
  Outcome call(const std::string& name, const json& args) { return host->commands.call(name, args); }

  static inline std::string display;
  test::IsolatedUser user;
  fs::path dir = user.home() / "Games" / "Neon Drift";
  json game = {{"productName", "Neon Drift"}, {"exe", "NeonDrift"}};
  std::unique_ptr<HostContext> host;
};

TEST_F(DemoGameWindow, TakesTheFocusRecordsKeysAndClosesOnRequest) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(launch("tok-window"));
  XView x;
  ASSERT_TRUE(x.ok());
  ASSERT_NE(game_window(x), static_cast<xcb_window_t>(XCB_WINDOW_NONE));
  // Each key's first press and release as the file records them.
  const struct {
    const char* key;
    uint32_t keysym;
    const char* name;
  } cases[] = {{"f", 0x66, "f"}, {"f5", 0xFFC2, "F5"}, {"space", 0x20, "space"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(press(c.key, c.keysym));
    std::vector<json> seen;
    const json keys = test::read_json_file(dir / "keys.json")["keys"];
    for (const auto& k : keys)
      if (k["keysym"] == c.keysym && seen.size() < 2) seen.push_back(k);
    ASSERT_EQ(seen.size(), 2u);
    const json keycode = seen[0]["keycode"];
    EXPECT_GT(keycode.get<int>(), 7);
    EXPECT_EQ(seen[0], json({{"down", true}, {"keycode", keycode}, {"keysym", c.keysym}, {"name", c.name}}));
    EXPECT_EQ(seen[1], json({{"down", false}, {"keycode", keycode}, {"keysym", c.keysym}, {"name", c.name}}));
  }
  EXPECT_EQ(call("game_close", game).value(), true);
  EXPECT_FALSE(running());
}

TEST_F(DemoGameWindow, TheWindowsCloseButtonEndsTheGameUnlessItIgnoresClosing) {
  ASSERT_NO_FATAL_FAILURE(install());
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignore-close" : "closes");
    if (ignore) test::write_file(dir / "ignore-close", "");
    ASSERT_NO_FATAL_FAILURE(launch(ignore ? "tok-stays" : "tok-goes"));
    XView x;
    xcb_window_t w = game_window(x);
    ASSERT_NE(w, static_cast<xcb_window_t>(XCB_WINDOW_NONE));
    x.ask_to_close(w);
    if (!ignore) {
      EXPECT_TRUE(wait_for([&] { return !running(); }));
      continue;
    }
    // The game handles its events in order: a key it records came after the close request.
    std::error_code ec;
    fs::remove(dir / "keys.json", ec);
    EXPECT_TRUE(press("g", 0x67));
    EXPECT_TRUE(running());
    EXPECT_EQ(call("game_close", game).value(), true);  // forced after the grace period
    EXPECT_FALSE(running());
  }
}

TEST_F(DemoGameWindow, WithoutADisplayItRunsHeadless) {
  ASSERT_NO_FATAL_FAILURE(install());
  // :165 is this suite's number for a display nobody serves.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X165"));
  for (const char* value : {static_cast<const char*>(nullptr), ":165"}) {
    SCOPED_TRACE(value ? value : "unset");
    if (value) ::setenv("DISPLAY", value, 1);
    else ::unsetenv("DISPLAY");
    ASSERT_NO_FATAL_FAILURE(launch(std::string("tok-headless-") + (value ? "refused" : "unset")));
    ASSERT_TRUE(wait_for([&] { return running(); }));
    EXPECT_EQ(call("game_close", game).value(), true);
    EXPECT_FALSE(running());
    EXPECT_FALSE(fs::exists(dir / "keys.json"));  // no window ever opened
  }
}

}  // namespace
}  // namespace tvx
