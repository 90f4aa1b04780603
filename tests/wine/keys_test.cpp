// Key presses on Windows: SendInput reaches the focused window with the virtual key, the scan
// code MapVirtualKeyW gives and the extended flag; a system-wide hot key fires on its own
// thread. Needs a display (the suites run under Xvfb).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/global_shortcuts.h"
#include "platform/key_injector.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {

// Sends synthetic key presses and watches where they arrive: in a window of the test's own, or at
// a system-wide hot key. For the window, record_keys turns each key message into one Seen and
// appends it to the vector behind g_seen. Messages reach it only while pump_until runs on the
// thread that created the window, so a test sends first and pumps afterwards. Hot keys report
// through a callback on another thread, so that test shares its list under a mutex and waits on a
// condition variable.
struct Seen {
  UINT msg;
  WPARAM vk;
  UINT scan;
  bool extended;
};
// A window procedure has no parameter for the test's own data, hence a global. It points at a
// test's local vector and is null while nothing is recorded, so it must be cleared before that
// vector goes away.
std::vector<Seen>* g_seen = nullptr;

LRESULT CALLBACK record_keys(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Bits 16 to 23 of lp hold the scan code and bit 24 the extended flag. An lp of 0x014B0001 gives
  // scan 0x4B and extended true; 0x001E0001 gives 0x1E and false. Keys pressed with Alt arrive as
  // WM_SYSKEYDOWN and are not recorded.
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && g_seen)
    g_seen->push_back({msg, wp, static_cast<UINT>((lp >> 16) & 0xFF), ((lp >> 24) & 1) != 0});
  return DefWindowProcW(w, msg, wp, lp);
}

// Belongs to the thread that creates it: Windows delivers its messages there, and DestroyWindow
// works only from there.
class KeyWindow {
 public:
  KeyWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = record_keys;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TvxWineKeys";
    // A second KeyWindow in the same process finds the class already registered, and
    // CreateWindowExW then uses that one, with the same procedure.
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, L"TvxWineKeys", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window_);
    SetFocus(window_);
    // Focus is granted while messages are handled, so the loop runs here. Keys sent earlier would
    // go to another window.
    pump_until([&] { return GetForegroundWindow() == window_; });
  }
  ~KeyWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

  // Runs the message loop until `done` holds (bounded: a hang becomes a failure).
  template <class F>
  bool pump_until(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Sleeps until input arrives, but at most 10 ms, so that done() and the time limit are
      // checked again even if no message ever comes.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }

 private:
  HWND window_ = nullptr;
};

TEST(WindowsKeys, SendInputReachesTheFocusedWindowWithScanCodes) {
  std::vector<Seen> seen;
  // Set before the window exists, so no key message can be missed.
  g_seen = &seen;
  KeyWindow window;
  ASSERT_EQ(GetForegroundWindow(), window.get());
  auto injector = platform::make_key_injector();
  struct Case {
    platform::KeyStroke key;
  };
  const std::vector<platform::KeyStroke> keys = {
      {0x41, 0, false},  // A
      {0x70, 0, false},  // F1
      {0x25, 0, true},   // Left arrow: an extended key
      {0x20, 0, false},  // Space
  };
  for (const auto& k : keys) {
    ASSERT_EQ(injector->send(k, true), std::nullopt);
    ASSERT_EQ(injector->send(k, false), std::nullopt);
  }
  // Four keys, each down and up, make eight messages.
  ASSERT_TRUE(window.pump_until([&] { return seen.size() >= keys.size() * 2; }));
  g_seen = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys were sent one after another, so key i owns entries 2i and 2i + 1: the Left arrow, i =
    // 2, is at 4 and 5.
    const auto& down = seen[2 * i];
    const auto& up = seen[2 * i + 1];
    EXPECT_EQ(down.msg, static_cast<UINT>(WM_KEYDOWN)) << i;
    EXPECT_EQ(up.msg, static_cast<UINT>(WM_KEYUP)) << i;
    EXPECT_EQ(down.vk, keys[i].vk) << i;
    // The expected code is asked for at run time because it depends on the active keyboard layout.
    EXPECT_EQ(down.scan, MapVirtualKeyW(keys[i].vk, MAPVK_VK_TO_VSC)) << i;
    EXPECT_EQ(down.extended, keys[i].extended) << i;
  }
}

TEST(WindowsKeys, AHotKeyFiresOnItsOwnThreadAndCanBeTakenOnlyOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, bool>> fired;
  // The callback holds references to the mutex, the condition variable and the list. They are
  // declared before shortcuts and so are destroyed after it.
  auto shortcuts = platform::GlobalShortcuts::create([&](const std::string& name, bool pressed) {
    std::lock_guard lock(mutex);
    fired.emplace_back(name, pressed);
    changed.notify_all();
  });
  ASSERT_TRUE(shortcuts);
  platform::ShortcutKey key{platform::ShortcutKey::kCtrl | platform::ShortcutKey::kAlt, 0x7B /* F12 */, 0};
  // Repeating a grab with the same name and key is harmless, while a second name for that key is
  // refused. A key code of zero is no key at all.
  EXPECT_EQ(shortcuts->grab("wheel", key), platform::GlobalShortcuts::Grab::Ok);
  EXPECT_EQ(shortcuts->grab("wheel", key), platform::GlobalShortcuts::Grab::Ok);     // same again
  EXPECT_EQ(shortcuts->grab("other", key), platform::GlobalShortcuts::Grab::Taken);  // ours already
  EXPECT_EQ(shortcuts->grab("none", {0, 0, 0}), platform::GlobalShortcuts::Grab::NoKey);
  // Another program's hot key of the same combination is taken for us.
  platform::ShortcutKey held{platform::ShortcutKey::kCtrl | platform::ShortcutKey::kShift, 0x7A /* F11 */, 0};
  // Registered without a window, the hot key belongs to this thread, so it must also be released
  // from here.
  ASSERT_TRUE(RegisterHotKey(nullptr, 77, MOD_CONTROL | MOD_SHIFT, 0x7A));
  EXPECT_EQ(shortcuts->grab("held", held), platform::GlobalShortcuts::Grab::Taken);
  UnregisterHotKey(nullptr, 77);

  KeyWindow window;  // something else has the focus
  auto injector = platform::make_key_injector();
  // Modifiers go down before F12, since the combination fires on the last key; the release below
  // runs in reverse.
  for (uint8_t vk : {0x11, 0x12, 0x7B}) ASSERT_EQ(injector->send({vk, 0, false}, true), std::nullopt);
  {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so a callback that ran before this line is not lost.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !fired.empty(); }));
    EXPECT_EQ(fired[0], (std::pair<std::string, bool>{"wheel", true}));
  }
  for (uint8_t vk : {0x7B, 0x12, 0x11}) ASSERT_EQ(injector->send({vk, 0, false}, false), std::nullopt);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return fired.size() >= 2; }));
    // The second event must be the release: a repeated press while the keys are held would land
    // here and fail.
    EXPECT_EQ(fired[1], (std::pair<std::string, bool>{"wheel", false}));
  }
  // Frees the combination itself, not just the name, so "other" can now take it.
  shortcuts->ungrab("wheel");
  EXPECT_EQ(shortcuts->grab("other", key), platform::GlobalShortcuts::Grab::Ok);  // free again
}

}  // namespace
}  // namespace tvx::wine_test
