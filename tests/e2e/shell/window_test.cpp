// The window shell in this process, on a private X server: the page, the bridge, the policy
// header, the asset scope, window operations, events and a real screenshot.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <thread>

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

// GoogleTest runs this once around the whole program, so the window tests share one X server
// instead of starting their own.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { start_private_display(); }
  void TearDown() override { stop_private_display(); }
};
// The initialiser runs before main(), which registers the environment in time. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the HostContext is built, so whatever the host reads from the environment
    // during construction is already the isolated one.
    isolate_environment(root_.path());
    host_ = std::make_unique<HostContext>(Config{});
    register_all_commands(*host_);
    // Returns its argument untouched, so a test can compare what went through the bridge in both
    // directions with what it sent.
    host_->commands.add({"test_echo", {{"value", ArgType::Any}}, Mode::Async,
                         [](const json& a) { return Outcome::ok(a["value"]); }});
    // The declared Text type matters more than the handler: passing a number provokes the argument
    // check and its error message.
    host_->commands.add({"test_text", {{"text", ArgType::Text}}, Mode::Immediate,
                         [](const json& a) { return Outcome::ok(a["text"]); }});
    host_->commands.add({"test_fail", {}, Mode::Async, [](const json&) {
                           return Outcome::fail("เปิดเบราว์เซอร์ไม่ได้: no such file");
                         }});
    // Raises a host event from inside a command, which lets the page trigger one at a moment it
    // chooses, after its listener is in place.
    host_->commands.add({"test_emit", {{"payload", ArgType::Any}}, Mode::Async,
                         [this](const json& a) {
                           host_->events.emit("tvx://test", a["payload"]);
                           return Outcome::ok();
                         }});
    // Records that the exit hooks ran; the closing test reads the flag once the shell has shut
    // down.
    host_->on_exit.push_back([this] { exit_hooks_ran_ = true; });
    shell_ = GtkShell::start(*host_, {"torvex"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses a null shell.
    ASSERT_TRUE(shell_);
    // The tests call window.__TVX_HOST__ straight away, so SetUp does not return until the page
    // has it.
    wait_for_bridge(shell_->view());
  }

  void TearDown() override {
    // The shell was started with a reference to the host, so it has to be gone before the host is
    // destroyed.
    shell_.reset();
    host_.reset();
  }

  // The body is written like that of an async function: it may use await, and what it returns
  // comes back as JSON.
  json js(const std::string& body) { return run_js(shell_->view(), body); }

  // Members are destroyed in reverse order, so the shell goes before the host and the folder last
  // even when TearDown has not reset them.
  TempDir root_{"tvx-window"};
  std::unique_ptr<HostContext> host_;
  std::unique_ptr<GtkShell> shell_;
  std::atomic<bool> exit_hooks_ran_{false};
};

TEST_F(WindowTest, PageArrivesWithThePolicyHeaderAndItIsEnforced) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(shell_->view());
  ASSERT_NE(resource, nullptr);
  EXPECT_STREQ(webkit_web_resource_get_uri(resource), "tvx-app://app/index.html");
  // The page reads its own response header, and the policy it enforces names the same text.
  const json seen = js(
      "const r = await fetch(location.href);"
      "const violation = new Promise(resolve =>"
      "  document.addEventListener('securitypolicyviolation', e => resolve(e.originalPolicy),"
      "                           {once: true}));"
      "const s = document.createElement('script');"
      "s.textContent = 'window.__inlineRan = true';"
      "document.head.appendChild(s);"
      "return {status: r.status, header: r.headers.get('Content-Security-Policy'),"
      "        enforced: await violation, ran: window.__inlineRan === true}");
  // Stops here if the header is missing, since converting a JSON null to std::string on the next
  // step would throw.
  ASSERT_TRUE(seen["header"].is_string()) << seen.dump();
  const std::string policy = seen["header"];
  EXPECT_EQ(seen["status"], 200);
  EXPECT_EQ(seen["enforced"], policy);
  // The script element was inserted, so a false here means the policy blocked it.
  EXPECT_EQ(seen["ran"], false);
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  // The match stops after "sha256-", so editing the hashed script, and with it the hash, does not
  // break this check.
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("tvx-asset:"), std::string::npos) << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;

  // The page's own scripts ran against the real bridge, not the stand-in.
  EXPECT_EQ(js("return typeof window.__TVX_HOST__.invoke === 'function' && "
               "window.__TVX_HOST__.mock === undefined"),
            true);
}

TEST_F(WindowTest, BridgeResolvesAndRejectsWithTheCommandsText) {
  EXPECT_EQ(js("return await window.__TVX_HOST__.invoke('app_version')"), "1.1.0");
  // The pages learn the configured API origin (their media check trusts it) and TikTok's picture
  // hosts (the only places stream pictures load from) from the bridge.
  EXPECT_EQ(js("return window.__TVX_HOST__.config"),
            (json{{"apiOrigin", host_->config.api_origin}, {"discordCdn", host_->config.discord_cdn},
                  {"tiktokImageHosts", host_->config.tiktok_image_hosts}}));
  const json value = {{"text", "ไทย \u2028 </script> \"q\""}, {"n", 42}, {"list", {1, nullptr}}};
  EXPECT_EQ(js("return await window.__TVX_HOST__.invoke('test_echo', {value: " + value.dump() +
               "})"),
            value);
  const char* rejection =
      "try { await window.__TVX_HOST__.invoke(%s); return 'resolved' }"
      " catch (e) { return typeof e === 'string' ? e : 'not a string: ' + e }";
  auto rejected = [&](const std::string& call) {
    std::string body(rejection);
    body.replace(body.find("%s"), 2, call);
    return js(body);
  };
  EXPECT_EQ(rejected("'no_such_command'"), unknown_command_message("no_such_command"));
  EXPECT_EQ(rejected("'test_fail'"), "เปิดเบราว์เซอร์ไม่ได้: no such file");
  EXPECT_EQ(rejected("'test_text', {text: 5}"),
            host_->commands.call("test_text", json{{"text", 5}}).error());
  // Many calls in flight at once each get their own answer.
  EXPECT_EQ(js("const all = await Promise.all(Array.from({length: 200}, (_, i) =>"
               "  window.__TVX_HOST__.invoke('test_echo', {value: i})));"
               "return all.every((v, i) => v === i)"),
            true);
}

TEST_F(WindowTest, HostEventsReachThePageFromAnyThread) {
  const json payload = {{"text", "ไทย \u2028 </script>"}, {"done", 3}};
  // listen() is awaited before the command that emits, so the event cannot arrive ahead of its
  // listener.
  EXPECT_EQ(js("window.__got = [];"
               "window.__unlisten = await window.__TVX_HOST__.listen('tvx://test',"
               "  p => window.__got.push(p));"
               "await window.__TVX_HOST__.invoke('test_emit', {payload: " +
               payload.dump() + "});"
               "return true"),
            true);
  // The command emitted from a pool thread; the page hears it once.
  ASSERT_TRUE(pump_until([&] { return js("return window.__got.length") == 1; }));
  EXPECT_EQ(js("return window.__got[0]"), payload);
  // After unlisten nothing more arrives, while another listener still hears the next event.
  js("window.__unlisten(); window.__other = [];"
     "await window.__TVX_HOST__.listen('tvx://test', p => window.__other.push(p));"
     "await window.__TVX_HOST__.invoke('test_emit', {payload: 2});");
  // The second listener acts as a marker. Once it has the event, delivery has happened, so an
  // unchanged count in __got means the listener was removed, not that the event is still on its
  // way.
  ASSERT_TRUE(pump_until([&] { return js("return window.__other.length") == 1; }));
  EXPECT_EQ(js("return window.__got.length"), 1);
}

TEST_F(WindowTest, AssetSchemeServesOnlyItsScope) {
  fs::path app_data = host_->app_data;
  // With an empty path the folders and files below would be created relative to the working
  // directory.
  ASSERT_FALSE(app_data.empty());
  fs::create_directories(app_data / "live");
  // The same valid image is placed inside and outside the live folder, so a refusal comes from
  // where the file lies and not from what it contains.
  fs::copy_file(fs::path(TVX_SOURCE_DIR) / "ui/assets/favicon.png", app_data / "live/ok.png");
  fs::copy_file(fs::path(TVX_SOURCE_DIR) / "ui/assets/favicon.png", app_data / "secret.png");
  // The link sits inside the allowed folder but points out of it, so checking the requested path
  // alone would let it through.
  fs::create_symlink(app_data / "secret.png", app_data / "live/link.png");
  // A failed image resolves with "refused" instead of rejecting. Promise.all therefore waits for
  // the whole list and returns the answers in the order of the paths.
  const std::string load =
      "return await Promise.all(%s.map(p => new Promise(resolve => {"
      "  const img = new Image();"
      "  img.onload = () => resolve('loaded');"
      "  img.onerror = () => resolve('refused');"
      "  img.src = 'tvx-asset://localhost' + p;"
      "})))";
  std::string body = load;
  // The escapes hide a climb out of the folder: %2e%2e decodes to ".." and %2f to "/", so both
  // forms lead to /live/../secret.png, which is /secret.png.
  body.replace(body.find("%s"), 2,
               "['/live/ok.png', '/secret.png', '/live/link.png', '/live/%2e%2e/secret.png',"
               " '/live/..%2fsecret.png', '/sounds/missing.png']");
  EXPECT_EQ(js(body), json({"loaded", "refused", "refused", "refused", "refused", "refused"}));
}

TEST_F(WindowTest, WindowFollowsTheTableAndItsOperations) {
  GtkWindow* w = shell_->window();
  EXPECT_STREQ(gtk_window_get_title(w), "TORVEX");
  EXPECT_FALSE(gtk_window_get_decorated(w));
  EXPECT_TRUE(gtk_window_get_resizable(w));
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 780);
  int x = 0, y = 0;
  // The position is in screen coordinates: (1600 - 1280) / 2 gives 160 and (1000 - 780) / 2 gives
  // 110.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &x, &y);
  EXPECT_EQ(x, (1600 - 1280) / 2);  // centred on the 1600x1000 screen
  EXPECT_EQ(y, (1000 - 780) / 2);
  GdkRGBA bg{};
  webkit_web_view_get_background_color(shell_->view(), &bg);
  // Colours are fractions of 1. Adding 0.5 rounds to the nearest step, as 7.9999 would otherwise
  // be cut to 7.
  EXPECT_EQ(static_cast<int>(bg.red * 255 + 0.5), 8);
  EXPECT_EQ(static_cast<int>(bg.blue * 255 + 0.5), 10);
  EXPECT_EQ(bg.alpha, 1.0);
  WebKitSettings* settings = webkit_web_view_get_settings(shell_->view());
  EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));

  EXPECT_EQ(js("return await window.__TVX_HOST__.window.isMaximized()"), false);
  // A resize reaches the page's handlers; the minimum size holds.
  js("window.__sizes = []; window.__TVX_HOST__.window.onResized(s => window.__sizes.push(s));");
  gtk_window_resize(w, 1200, 700);
  ASSERT_TRUE(pump_until([&] {
    return js("return window.__sizes.some(s => s.width === 1200 && s.height === 700)") == true;
  }));
  gtk_window_resize(w, 800, 500);
  // Waits for the width to leave 1200, whatever it becomes, so a wrong minimum shows up as a wrong
  // number below and not as a timeout.
  ASSERT_TRUE(pump_until([&] {
    gtk_window_get_size(w, &width, &height);
    return width != 1200;
  }));
  // The 800x500 request is below the minimum in both directions, so the window stops at 1100x680.
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 680);

  // The page's close button: the window goes, the exit step runs, the loop ends.
  int exit_events = 0;
  host_->events.subscribe([&](const std::string& e, const json&) {
    if (e == "tvx://exit") ++exit_events;
  });
  // Not awaited: the page goes away with the window.
  webkit_web_view_evaluate_javascript(shell_->view(), "window.__TVX_HOST__.window.close()", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return shell_->closed(); }));
  // The window is already closed when run() is entered, so it has to return at once with the exit
  // code instead of waiting for events.
  EXPECT_EQ(shell_->run(), 0);
  EXPECT_TRUE(exit_hooks_ran_);
  // Closing the window and then calling run() must still announce the exit a single time.
  EXPECT_EQ(exit_events, 1);
}

TEST_F(WindowTest, RaiseFromAWorkerThreadShowsTheWindowAgain) {
  GtkWidget* w = GTK_WIDGET(shell_->window());
  gtk_widget_hide(w);
  ASSERT_FALSE(gtk_widget_get_visible(w));
  // This thread is stuck in join() while the worker makes the call, so GTK's loop cannot turn
  // meanwhile. The request has to be queued and return; waiting for the main thread would
  // deadlock.
  std::thread([this] { host_->window.raise_and_focus(); }).join();
  // The queued request takes effect once the loop is pumped.
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(w) == TRUE; }));
  ASSERT_TRUE(pump_until([] { return count_torvex_windows() == 1; }));
}

TEST_F(WindowTest, ScreenshotShowsThePage) {
  // A mark of our own on top of the real page, then the X server's own picture of the screen.
  js("const d = document.createElement('div');"
     "d.style.cssText = 'position:fixed;left:100px;top:100px;width:200px;height:100px;"
     "z-index:2147483647;background:rgb(255,0,102)';"
     "document.body.appendChild(d);"
     "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
  GdkWindow* root = gdk_get_default_root_window();
  int ox = 0, oy = 0;
  // Gives the window's corner on the screen; adding it turns a position in the page into one in
  // the screenshot.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell_->window())), &ox, &oy);
  GdkPixbuf* shot = nullptr;
  // Rows can be padded and a pixel may have three or four channels, so the offset uses the
  // pixbuf's own row stride and channel count. shot is captured by reference, so this reads the
  // latest picture.
  auto pixel = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The page having drawn its frames does not mean the X server shows them yet, so pictures are
  // taken until the mark's centre has its colour. The mark spans 100 to 300 across and 100 to 200
  // down, which puts the centre at (200, 150).
  ASSERT_TRUE(pump_until([&] {
    // Frees the previous attempt first; the picture that succeeds is kept for the checks below.
    if (shot) g_object_unref(shot);
    shot = gdk_pixbuf_get_from_window(root, 0, 0, 1600, 1000);
    return shot && pixel(ox + 200, oy + 150) == std::array<int, 3>{255, 0, 102};
  })) << "the page never reached the screen";
  gdk_pixbuf_save(shot, (root_.path() / "screen.png").c_str(), "png", nullptr, nullptr);
  // When the variable is set, its value is the path for a second copy of the picture.
  if (const char* keep = std::getenv("TVX_KEEP_SCREENSHOT"))
    gdk_pixbuf_save(shot, keep, "png", nullptr, nullptr);
  // Outside the mark the window shows the page, not the mark and not the bare screen.
  auto page = pixel(ox + 900, oy + 600);
  EXPECT_NE(page, (std::array<int, 3>{255, 0, 102}));
  // The window starts at (160, 110), so (10, 10) is bare screen.
  auto screen = pixel(10, 10);
  EXPECT_EQ(screen, (std::array<int, 3>{0, 0, 0}));
  // Not blank: the window area has more than one colour.
  double sum = 0, sum2 = 0;
  int n = 0;
  // Sampling one pixel in four each way takes 320 x 195 = 62400 readings instead of nearly a
  // million.
  for (int y = oy; y < oy + 780; y += 4)
    for (int x = ox; x < ox + 1280; x += 4) {
      auto p = pixel(x, y);
      double v = p[0] + p[1] + p[2];
      sum += v;
      sum2 += v * v;
      ++n;
    }
  double mean = sum / n;
  // This is the variance of the channel sums, the mean of the squares minus the square of the
  // mean. One flat colour gives 0; 100 corresponds to a spread of about 10 on a scale of 0 to 765.
  EXPECT_GT(sum2 / n - mean * mean, 100.0);
  g_object_unref(shot);
}

}  // namespace
}  // namespace tvx::test
