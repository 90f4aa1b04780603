// The live studio in the real window, signed in against the devserver with the real helper:
// the shortcut registry's keys fire while another X window has the focus (and stop firing when
// rebound or paused), a Sound Pad plays from its system-wide key, a stand-in stream's gift
// presses its key action's keys in the focused X client, and a preset export is saved into the
// Downloads folder.
#include <gtest/gtest.h>

#include <cmath>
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
  // The bar's export button, as the streamer clicks it.
  auto export_once = [&] {
    js("go('actions'); return null;");
    ASSERT_TRUE(studio_->until_js("document.querySelector('.tvxl-presetbar use[href=\"#tvxl-i-download\"]')"));
    js("document.querySelector('.tvxl-presetbar use[href=\"#tvxl-i-download\"]').closest('button').click();"
       "return null;");
  };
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

}  // namespace
}  // namespace tvx::test
