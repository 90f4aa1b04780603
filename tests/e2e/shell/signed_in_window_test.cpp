// The real window signed in: the page signs in against a real devserver through the sign-in
// card, and the X server's own picture of the screen shows the application with its art (the
// game covers as the server serves them), not the sign-in screen or empty placeholders.
// The private X server comes from the display environment of window_test.cpp.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/commands.h"
#include "host/core/host_context.h"
#include "net/http_client.h"
#include "host/shell/gtk_shell.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/devserver_process.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
using nlohmann::json;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Mean colour and spread (standard deviation of the brightness) of a rectangle of a picture.
struct Tone {
  std::array<double, 3> mean{};
  double spread = 0;
};

Tone tone_of(GdkPixbuf* pic, Rect r) {
  const int channels = gdk_pixbuf_get_n_channels(pic);
  const int stride = gdk_pixbuf_get_rowstride(pic);
  const guchar* px = gdk_pixbuf_get_pixels(pic);
  Tone t;
  double sum = 0, sum2 = 0;
  long n = 0;
  for (int y = r.y; y < r.y + r.h; y += 2)
    for (int x = r.x; x < r.x + r.w; x += 2) {
      const guchar* p = px + y * stride + x * channels;
      for (int c = 0; c < 3; ++c) t.mean[c] += p[c];
      double v = p[0] + p[1] + p[2];
      sum += v;
      sum2 += v * v;
      ++n;
    }
  for (auto& m : t.mean) m /= n;
  t.spread = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
  return t;
}

double distance(const Tone& a, const Tone& b) {
  double d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a.mean[c] - b.mean[c]));
  return d;
}

GdkPixbuf* decode_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pic = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pic) g_object_ref(pic);
  g_object_unref(loader);
  return pic;
}

class SignedInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    isolate_environment(root_.path());
    ASSERT_EQ(server_.admin({"add-user", "--username", "window_player", "--password", "Window#2026",
                             "--tiktok", "windowplayer"}),
              0);
    ::setenv("TORVEX_CONFIG", server_.config_file().c_str(), 1);
    host_ = std::make_unique<HostContext>(load_config());
    register_all_commands(*host_);
    shell_ = GtkShell::start(*host_, {"torvex"});
    ASSERT_TRUE(shell_);
    wait_for_bridge(shell_->view());
  }

  void TearDown() override {
    shell_.reset();
    host_.reset();
    ::unsetenv("TORVEX_CONFIG");
  }

  json js(const std::string& body) { return run_js(shell_->view(), body); }
  // Sign-in, the library and the covers take many round trips; on a loaded machine that can
  // take longer than one call's deadline, so the wait is bounded more loosely.
  bool until_js(const std::string& condition) {
    return pump_until([&] { return js("return !!(" + condition + ")") == true; }, milliseconds(120000));
  }

  DevServer server_;
  TempDir root_{"tvx-window-signed-in"};
  std::unique_ptr<HostContext> host_;
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(SignedInWindow, ApplicationScreenPaintsWithItsArt) {
  ASSERT_TRUE(until_js("document.querySelector('#auth:not([hidden]) #authCard input[name=identifier]')"))
      << "no sign-in card";
  js("const f = document.querySelector('#authCard form');"
     "f.querySelector('input[name=identifier]').value = 'window_player';"
     "f.querySelector('input[name=password]').value = 'Window#2026';"
     "f.querySelector('button[type=submit]').click();");
  // Signed in: the application screen with the library, and the first covers decoded.
  ASSERT_TRUE(until_js("!document.getElementById('app').hidden && document.getElementById('auth').hidden"))
      << js("return document.querySelector('#authCard').innerText").dump();
  ASSERT_TRUE(until_js("S.loaded && document.querySelectorAll('.page-home .grid .card').length >= 6"));
  // Cards without a veil (maintenance and coming-soon cards dim their cover), wholly in view.
  const std::string covers =
      "[...document.querySelectorAll('.page-home .grid .card:is([data-state=play],"
      "[data-state=install],[data-state=update],[data-state=blocked])')].filter(c => {"
      "  const b = c.querySelector('.cover').getBoundingClientRect();"
      "  const s = c.closest('.home-scroll').getBoundingClientRect();"
      "  return b.top >= s.top && b.bottom <= s.bottom; })"
      ".map(c => c.querySelector('.cover img.cover-img'))";
  ASSERT_TRUE(until_js(covers + ".every(i => i && i.complete && i.naturalWidth > 0)"))
      << "the covers did not load in the window: "
      << js("return " + covers + ".map(i => i && [i.currentSrc || i.src, i.complete, i.naturalWidth])").dump();
  const json seen = js(
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const box = el => { const b = el.getBoundingClientRect();"
      "  return {x: Math.ceil(b.left) + 4, y: Math.ceil(b.top) + 4, w: Math.floor(b.width) - 8,"
      "          h: Math.floor(b.height) - 8}; };"
      "return {covers: " + covers + ".map(i => ({src: i.currentSrc, box: box(i.parentNode)})),"
      "  name: document.getElementById('chipName').textContent};");
  EXPECT_EQ(seen["name"], "window_player");
  ASSERT_GE(seen["covers"].size(), 2u) << seen.dump();

  // The art each cover shows, as the server sends it.
  HttpClient http(host_->config);
  std::vector<Tone> art;
  for (const auto& c : seen["covers"]) {
    HttpRequest request;
    request.url = c["src"].get<std::string>();
    auto answer = http.send(request);
    ASSERT_TRUE(answer.ok() && answer.status == 200) << request.url << ": " << answer.error_text;
    GdkPixbuf* pic = decode_png(answer.body);
    ASSERT_NE(pic, nullptr) << request.url;
    art.push_back(tone_of(pic, {0, 0, gdk_pixbuf_get_width(pic), gdk_pixbuf_get_height(pic)}));
    g_object_unref(pic);
  }

  GdkWindow* root = gdk_get_default_root_window();
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell_->window())), &ox, &oy);
  auto rect = [&](const json& b) {
    return Rect{ox + b["x"].get<int>(), oy + b["y"].get<int>(), b["w"].get<int>(), b["h"].get<int>()};
  };
  // Each cover on the screen carries its picture's colours (within what scaling and the card's
  // badge change), is not flat, and the covers differ from each other.
  GdkPixbuf* shot = nullptr;
  std::vector<Tone> shown;
  auto covers_painted = [&] {
    if (shot) g_object_unref(shot);
    shot = gdk_pixbuf_get_from_window(root, 0, 0, 1600, 1000);
    if (!shot) return false;
    shown.clear();
    for (const auto& c : seen["covers"]) shown.push_back(tone_of(shot, rect(c["box"])));
    for (size_t i = 0; i < shown.size(); ++i)
      if (distance(shown[i], art[i]) > 40 || shown[i].spread < 8) return false;
    return true;
  };
  const bool painted = pump_until(covers_painted);
  if (shot) {
    gdk_pixbuf_save(shot, (root_.path() / "signed-in.png").c_str(), "png", nullptr, nullptr);
    if (const char* keep = std::getenv("TVX_KEEP_SCREENSHOT"))
      gdk_pixbuf_save(shot, keep, "png", nullptr, nullptr);
  }
  for (size_t i = 0; i < shown.size() && !painted; ++i)
    ADD_FAILURE() << "cover " << i << " shows "
                                       << shown[i].mean[0] << "," << shown[i].mean[1] << ","
                                       << shown[i].mean[2] << " spread " << shown[i].spread
                                       << "; art " << art[i].mean[0] << "," << art[i].mean[1] << ","
                                       << art[i].mean[2];
  ASSERT_TRUE(painted);
  EXPECT_GT(distance(shown[0], shown[1]), 10.0);
  g_object_unref(shot);
}

}  // namespace
}  // namespace tvx::test
