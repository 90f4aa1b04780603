// System-wide shortcuts on Windows: RegisterHotKey on a thread of our own with a message-only
// window. Windows tells a hot key's press only; its release is seen by watching the key.
#include "platform/global_shortcuts.h"

#include "platform/windows/win.h"

#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace tvx::platform {
namespace {

constexpr UINT kGrab = WM_APP + 1, kUngrab = WM_APP + 2;
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleasePollMs = 15;

struct Request {
  std::string name;
  ShortcutKey key;
  GlobalShortcuts::Grab result = GlobalShortcuts::Grab::Taken;
};

struct Core {
  HWND window = nullptr;
  GlobalShortcuts::Handler handler;
  struct Held {
    int id;
    UINT mods;
    UINT vk;
  };
  std::map<std::string, Held> grabs;  // touched on the window's thread only
  std::map<int, std::string> by_id;
  std::map<int, UINT> pressed;  // id -> vk of hot keys down now
  int next_id = 1;

  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case kGrab: {
        auto* r = reinterpret_cast<Request*>(lp);
        r->result = grab(r->name, r->key);
        return 0;
      }
      case kUngrab:
        ungrab(*reinterpret_cast<std::string*>(lp));
        return 0;
      case WM_HOTKEY: {
        int id = static_cast<int>(wp);
        auto it = by_id.find(id);
        if (it == by_id.end() || pressed.count(id)) return 0;
        pressed[id] = grabs[it->second].vk;
        handler(it->second, true);
        SetTimer(window, kReleaseTimer, kReleasePollMs, nullptr);
        return 0;
      }
      case WM_TIMER:
        for (auto it = pressed.begin(); it != pressed.end();) {
          if (GetAsyncKeyState(static_cast<int>(it->second)) & 0x8000) {
            ++it;
            continue;
          }
          auto name = by_id.find(it->first);
          it = pressed.erase(it);
          if (name != by_id.end()) handler(name->second, false);
        }
        if (pressed.empty()) KillTimer(window, kReleaseTimer);
        return 0;
      case WM_CLOSE:
        for (const auto& [name, held] : grabs) UnregisterHotKey(window, held.id);
        grabs.clear();
        by_id.clear();
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, msg, wp, lp);
    }
  }

  GlobalShortcuts::Grab grab(const std::string& name, const ShortcutKey& key) {
    UINT mods = MOD_NOREPEAT;
    if (key.modifiers & ShortcutKey::kCtrl) mods |= MOD_CONTROL;
    if (key.modifiers & ShortcutKey::kAlt) mods |= MOD_ALT;
    if (key.modifiers & ShortcutKey::kShift) mods |= MOD_SHIFT;
    if (key.modifiers & ShortcutKey::kSuper) mods |= MOD_WIN;
    if (auto it = grabs.find(name); it != grabs.end())
      return it->second.vk == key.vk && it->second.mods == mods ? GlobalShortcuts::Grab::Ok
                                                                : GlobalShortcuts::Grab::Taken;
    for (const auto& [other, held] : grabs)
      if (held.vk == key.vk && held.mods == mods) return GlobalShortcuts::Grab::Taken;  // ours, under another name
    int id = next_id++;
    if (!RegisterHotKey(window, id, mods, key.vk)) return GlobalShortcuts::Grab::Taken;
    grabs[name] = {id, mods, key.vk};
    by_id[id] = name;
    return GlobalShortcuts::Grab::Ok;
  }

  void ungrab(const std::string& name) {
    auto it = grabs.find(name);
    if (it == grabs.end()) return;
    UnregisterHotKey(window, it->second.id);
    by_id.erase(it->second.id);
    pressed.erase(it->second.id);
    grabs.erase(it);
  }
};

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* core = reinterpret_cast<Core*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!core || !core->window) return DefWindowProcW(window, msg, wp, lp);
  return core->on_message(msg, wp, lp);
}

class HotKeys final : public GlobalShortcuts {
 public:
  explicit HotKeys(std::unique_ptr<Core> core) : core_(std::move(core)) {}
  bool start() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    if (started.get()) return true;
    thread_.join();
    return false;
  }
  ~HotKeys() override {
    if (thread_.joinable()) {
      PostMessageW(core_->window, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }

  Grab grab(const std::string& name, const ShortcutKey& key) override {
    if (key.vk == 0) return Grab::NoKey;
    Request r{name, key};
    SendMessageW(core_->window, kGrab, 0, reinterpret_cast<LPARAM>(&r));
    return r.result;
  }

  void ungrab(const std::string& name) override {
    std::string copy = name;
    SendMessageW(core_->window, kUngrab, 0, reinterpret_cast<LPARAM>(&copy));
  }

 private:
  void run(std::promise<bool>& ready) {
    static const wchar_t* kClass = L"TorvexHotKeys";
    static std::once_flag once;
    std::call_once(once, [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = window_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kClass;
      RegisterClassW(&wc);
    });
    HWND window = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), core_.get());
    if (!window) {
      ready.set_value(false);
      return;
    }
    core_->window = window;
    ready.set_value(true);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  std::unique_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::create(Handler handler) {
  auto core = std::make_unique<Core>();
  core->handler = std::move(handler);
  auto keys = std::make_unique<HotKeys>(std::move(core));
  if (!keys->start()) return nullptr;
  return keys;
}

}  // namespace tvx::platform
