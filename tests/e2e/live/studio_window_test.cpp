// The live studio in the real window, signed in against the devserver with the real helper:
// the shortcut registry's keys fire while another X window has the focus (and stop firing when
// rebound or paused), a Sound Pad plays from its system-wide key, a stand-in stream's gift
// presses its key action's keys in the focused X client, and a preset export is saved into the
// Downloads folder (or the page says why it could not be).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/live/studio_window.h"
#include "tests/e2e/live/x11_support.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/devserver_process.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A short mono 16-bit PCM WAV tone.
std::string wav_tone(int millis) {
  const uint32_t rate = 8000, samples = rate * static_cast<uint32_t>(millis) / 1000;
  std::string out;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  out += "RIFF";
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
  return out;
}

bool pressed(const std::vector<KeyEvent>& events, unsigned keycode) {
  for (const auto& e : events)
    if (e.press && e.keycode == keycode) return true;
  return false;
}

// Makes a folder refuse new files for this process: read-only for a user; immutable for root,
// who writes through permissions. Undone when it goes away. `ok` is false when the file
// system cannot mark the folder.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(fs::path dir) : dir_(std::move(dir)) { ok = set(true); }
  ~UnwritableFolder() { set(false); }
  bool ok = false;

 private:
  bool set(bool on) {
    if (::geteuid() != 0) {
      std::error_code ec;
      fs::permissions(dir_, on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all, ec);
      return !ec;
    }
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path dir_;
};

class StudioWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Signs a fresh account in; `streaming` starts its stand-in stream first, so that the
  // studio's automatic connection finds it live.
  void open(bool streaming = false) {
    const std::string user = "studio" + std::to_string(++accounts_);
    if (streaming) {
      ASSERT_EQ(server_->admin({"tiktok-start", "--user", user}), 0);
    }
    studio_ = std::make_unique<StudioWindow>(*server_, root_.path(), user, TVX_LIVE_HELPER);
    user_ = user;
  }
  void TearDown() override { studio_.reset(); }

  json js(const std::string& body) { return studio_->js(body); }
  // Runs the async `steps` in the page and, once they have settled, gives what `result` returns.
  // Registering keys takes round trips to the host; on a loaded machine that can take longer
  // than one script's deadline, so the wait is the window's looser one.
  json settled(const std::string& steps, const std::string& result) {
    js("window.__settled = false;"
       "(async () => { " + steps + " })().finally(() => { window.__settled = true; }); return null;");
    EXPECT_TRUE(studio_->until_js("window.__settled")) << steps;
    return js(result);
  }
  void press(char letter) { ASSERT_TRUE(press_ctrl_alt(letter)); }
  // The bar's export button, as the streamer clicks it.
  void click_export() {
    js("go('actions'); return null;");
    ASSERT_TRUE(studio_->until_js("document.querySelector('.tvxl-presetbar use[href=\"#tvxl-i-download\"]')"));
    js("document.querySelector('.tvxl-presetbar use[href=\"#tvxl-i-download\"]').closest('button').click();"
       "return null;");
  }
  // The pads whose key fired, once there are `count`.
  json fired(size_t count) {
    EXPECT_TRUE(studio_->until_js("window.__fired.length >= " + std::to_string(count)));
    return js("return window.__fired;");
  }

  static DevServer* server_;
  static int accounts_;
  TempDir root_{"tvx-studio"};
  std::unique_ptr<StudioWindow> studio_;
  std::string user_;
};
DevServer* StudioWindowTest::server_ = nullptr;
int StudioWindowTest::accounts_ = 0;

TEST_F(StudioWindowTest, RegistryKeysFireWhileAnotherWindowHasTheFocus) {
  open();
  // Bound through the registry: two pads' keys, in one run.
  const json bound = settled(
      "window.__fired = [];"
      "M.on('pad-play', (id) => window.__fired.push(id));"
      "M.edit((d) => { d.soundPad.pads = [{id: 'one', name: 'One', hotkey: 'Ctrl+Alt+KeyK'},"
      "                                   {id: 'two', name: 'Two', hotkey: 'Ctrl+Alt+KeyJ'}]; },"
      "       {hotkeys: true});"
      "await M.registerHotkeys();",
      "return {registered: M.hk.registered, failed: [...M.hk.failed], unavailable: M.hk.unavailable};");
  EXPECT_EQ(bound, json({{"registered", {"Ctrl+Alt+KeyK", "Ctrl+Alt+KeyJ"}}, {"failed", json::array()},
                         {"unavailable", false}}));
  KeyRecorder focused;
  press('k');
  press('j');
  press('k');
  EXPECT_EQ(fired(3), json({"one", "two", "one"}));

  // A later run rebinds pad one: its old key reaches the focused window, the new one fires.
  EXPECT_EQ(settled("M.edit((d) => { d.soundPad.pads[0].hotkey = 'Ctrl+Alt+KeyM'; }, {hotkeys: true});"
                    "await M.registerHotkeys();",
                    "return M.hk.registered;"),
            json({"Ctrl+Alt+KeyM", "Ctrl+Alt+KeyJ"}));
  focused.clear();
  press('k');
  ASSERT_TRUE(pressed(focused.wait_for(6), keycode_of('k')));
  press('m');
  EXPECT_EQ(fired(4), json({"one", "two", "one", "one"}));

  // Paused: nothing is held, the key goes to the focused window; resumed: it fires again.
  EXPECT_EQ(settled("await M.pauseHotkeys(true);", "return M.hk.registered;"), json::array());
  focused.clear();
  press('j');
  ASSERT_TRUE(pressed(focused.wait_for(6), keycode_of('j')));
  EXPECT_EQ(settled("await M.pauseHotkeys(false);", "return M.hk.registered;"),
            json({"Ctrl+Alt+KeyM", "Ctrl+Alt+KeyJ"}));
  press('j');
  EXPECT_EQ(fired(5), json({"one", "two", "one", "one", "two"}));
}

TEST_F(StudioWindowTest, ASoundPadPlaysFromItsSystemWideKey) {
  open();
  const auto sound = studio_->live_data() / "sounds" / "pad tone.wav";
  write_file(sound, wav_tone(400));
  // Every play call of the page, with its element.
  const json bound = settled(
      "window.__plays = [];"
      "const play = HTMLMediaElement.prototype.play;"
      "HTMLMediaElement.prototype.play = function () { window.__plays.push(this); return play.call(this); };"
      "M.edit((d) => { d.soundPad.pads = [{id: 'tone', name: 'Tone', hotkey: 'Ctrl+Alt+KeyP',"
      "  sourceType: 'local', soundUrl: " + json(sound.string()).dump() + ", volume: 80}]; },"
      "  {hotkeys: true});"
      "await M.registerHotkeys();",
      "return M.hk.registered;");
  ASSERT_EQ(bound, json({"Ctrl+Alt+KeyP"}));
  KeyRecorder focused;
  press('p');
  // Played from the helper's media server: the element has the sound's length from it.
  ASSERT_TRUE(studio_->until_js("window.__plays.length >= 1 && window.__plays[0].readyState >= 1"))
      << js("const a = window.__plays[0]; return a ? {src: a.src, error: a.error && a.error.code} : null;");
  const json played = js(
      "const a = window.__plays[0];"
      "return {count: window.__plays.length, src: a.src, duration: Math.round(a.duration * 10),"
      "  expected: M.st.mediaBase + '?p=' + encodeURIComponent(" + json(sound.string()).dump() + ")};");
  EXPECT_EQ(played["count"], 1);
  EXPECT_EQ(played["src"], played["expected"]);
  EXPECT_EQ(played["duration"], 4);
}

TEST_F(StudioWindowTest, AGiftPressesItsKeyActionInTheFocusedWindow) {
  open(true);
  ASSERT_TRUE(studio_->until_js("M.st.status.state === 'connected'"))
      << js("return M.st.status;");
  // The preset: a rose runs a key action pressing a, b, c. The push is sent at once; the
  // helper answers requests in order, so the health answer means it has the preset.
  settled("M.edit((d) => {"
     "  d.actions = [{id: 'abc', type: 'key', name: 'ABC', command: '{a}{b}{c}', holdMs: 20, gapMs: 20}];"
     "  d.events = [{id: 'rose', type: 'gift', condition: 5655, immediateActions: ['abc'], randomActions: []}];"
     "});"
     "M.pushConfig(true);"
     "await M.request('health');",
     "return null;");
  KeyRecorder focused;
  ASSERT_EQ(server_->admin({"tiktok-push", "--user", user_, "--event",
                            R"({"type":"streak","user":"alice","giftId":5655,"steps":1})"}),
            0);
  std::vector<std::pair<bool, unsigned>> seen;
  for (const auto& e : focused.wait_for(6)) seen.emplace_back(e.press, e.keycode);
  const unsigned a = keycode_of('a'), b = keycode_of('b'), c = keycode_of('c');
  EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned>>{
                      {true, a}, {false, a}, {true, b}, {false, b}, {true, c}, {false, c}}));
}

TEST_F(StudioWindowTest, ExportSavesIntoDownloadsUnderAFreeName) {
  open();
  const fs::path downloads = root_.path() / "home" / "Downloads";  // $HOME/Downloads here
  fs::create_directories(downloads);
  write_file(downloads / "Preset 1.json", "an older file of the same name");
  const std::string expected = js("return M.presetExportText(M.activePreset());").get<std::string>();
  ASSERT_EQ(js("return M.activePreset().name;"), "Preset 1");
  auto export_once = [&] { click_export(); };
  auto saved = [&](const char* name) {
    return pump_until([&] {
      // The browser writes the download aside and renames it over the name it was given: read
      // without throwing while the name is between the two.
      std::ifstream in(downloads / name, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return in.is_open() && text == expected;
    }, std::chrono::seconds(60));
  };
  export_once();
  EXPECT_TRUE(saved("Preset 1 (2).json"));
  export_once();
  EXPECT_TRUE(saved("Preset 1 (3).json"));
  EXPECT_EQ(read_file(downloads / "Preset 1.json"), "an older file of the same name");
  // Nothing else: no partial files, nothing written beside the Downloads folder.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(downloads)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
  for (const auto& e : fs::directory_iterator(root_.path() / "home"))
    EXPECT_TRUE(e.is_directory()) << e.path();
}

// An export the window cannot save is told on the page: an error toast says why in the user's
// language, and nothing is left in the folder or beside it.
TEST_F(StudioWindowTest, AnExportThatCannotBeSavedIsToldOnThePage) {
  open();
  const fs::path home = root_.path() / "home";
  const fs::path downloads = home / "Downloads";
  const std::string folder = downloads.string();
  std::unique_ptr<UnwritableFolder> locked;
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string th, en;
  } cases[] = {
      {"a Downloads folder that cannot be written",
       [&] {
         fs::create_directories(downloads);
         locked = std::make_unique<UnwritableFolder>(downloads);
         ASSERT_TRUE(locked->ok) << "cannot make " << folder << " unwritable here";
       },
       "บันทึกไฟล์ “Preset 1.json” ไม่ได้ — ไม่มีสิทธิ์เขียนไฟล์ในโฟลเดอร์ " + folder,
       "Could not save “Preset 1.json” — this account may not write in the folder " + folder},
      {"a file where the Downloads folder should be",
       [&] {
         locked.reset();
         fs::remove_all(downloads);
         write_file(downloads, "not a folder");
       },
       "บันทึกไฟล์ “Preset 1.json” ไม่ได้ — ไม่พบโฟลเดอร์ " + folder,
       "Could not save “Preset 1.json” — the folder " + folder + " does not exist"},
  };
  ASSERT_EQ(js("return M.activePreset().name;"), "Preset 1");
  // The screen once the error toast is painted on it (the window's compositor draws later than
  // the page changes): until its box differs from the background.
  auto save_shot = [&](const fs::path& file) {
    ASSERT_TRUE(studio_->until_js("document.querySelector('#toasts .toast.err').getAnimations().length === 0"));
    const json box = js("const r = document.querySelector('#toasts .toast.err').getBoundingClientRect();"
                        "return {x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height)};");
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(studio_->window())), &ox, &oy);
    GdkPixbuf* shot = nullptr;
    auto painted = [&] {
      if (shot) g_object_unref(shot);
      shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 1600, 1000);
      if (!shot) return false;
      // Light text on the toast: the page's background there is dark.
      const int stride = gdk_pixbuf_get_rowstride(shot), step = gdk_pixbuf_get_n_channels(shot);
      const guchar* px = gdk_pixbuf_get_pixels(shot);
      int light = 0;
      for (int y = oy + box["y"].get<int>(); y < oy + box["y"].get<int>() + box["h"].get<int>() && y < 1000; ++y)
        for (int x = ox + box["x"].get<int>(); x < ox + box["x"].get<int>() + box["w"].get<int>() && x < 1600; ++x)
          light += px[y * stride + x * step] > 150 && px[y * stride + x * step + 1] > 150;
      return light > 50;
    };
    EXPECT_TRUE(pump_until(painted));
    if (shot) {
      gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  };
  const char* keep = std::getenv("TVX_KEEP_SCREENSHOTS");  // a folder for the toasts' pictures
  int shots = 0;
  for (const auto& c : cases) {
    c.make();
    if (HasFatalFailure()) return;
    for (const auto& [lang, text] : {std::pair{"th", c.th}, std::pair{"en", c.en}}) {
      js(std::string("Settings.setLang('") + lang + "');"
         "for (const t of document.querySelectorAll('#toasts .toast')) t.remove(); return null;");
      click_export();
      const std::string shown =
          "[...document.querySelectorAll('#toasts .toast.err .toast-text')].some((t) => t.textContent === " +
          json(text).dump() + ")";
      EXPECT_TRUE(studio_->until_js(shown))
          << c.what << " (" << lang << "): "
          << js("return [...document.querySelectorAll('#toasts .toast-text')].map((t) => t.textContent);");
      // The "exported" toast of the click is taken back.
      EXPECT_EQ(js("return document.querySelectorAll('#toasts .toast.ok').length;"), 0) << c.what;
      if (keep) save_shot(fs::path(keep) / ("export-failed-" + std::to_string(++shots) + "-" + lang + ".png"));
    }
    // Nothing written: the folder stays empty, the file in its place untouched.
    if (fs::is_directory(downloads)) {
      EXPECT_TRUE(fs::is_empty(downloads)) << c.what;
    } else {
      EXPECT_EQ(read_file(downloads), "not a folder") << c.what;
    }
    for (const auto& e : fs::directory_iterator(home))
      EXPECT_TRUE(e.is_directory() || e.path() == downloads) << c.what << ": " << e.path();
  }
  locked.reset();
}

}  // namespace
}  // namespace tvx::test
