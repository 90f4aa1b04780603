// System-wide shortcuts on X: passive key grabs on the root window, one for every state of
// Caps Lock and Num Lock, served by a thread of our own on our own XCB connection.
#include "platform/global_shortcuts.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/x11_keymap.h"

namespace tvx::platform {
namespace {

constexpr uint32_t kNumLock = 0xff7f, kAltL = 0xffe9, kSuperL = 0xffeb;

// State shared by the event thread and the callers of XGrabs. mutex guards the keymap, the
// modifier masks and the three maps; the handler is called with it released.
struct Core {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_window_t wake = 0;  // our own window: a message to it ends the thread
  GlobalShortcuts::Handler handler;
  std::mutex mutex;
  linux_detail::XKeymap keymap;
  uint16_t num_lock = 0, alt = 0, super = 0;
  struct Held {
    xcb_keycode_t code;
    uint16_t mods;
  };
  // grabs and by_key are two views of the same set and must change together. Their modifiers never
  // include the lock bits.
  std::map<std::string, Held> grabs;
  std::map<std::pair<xcb_keycode_t, uint16_t>, std::string> by_key;
  std::map<xcb_keycode_t, std::string> pressed;  // by keycode, so a release finds its press
  std::atomic<bool> stopping{false};

  ~Core() {
    if (c) xcb_disconnect(c);
  }

  // Runs before the event thread starts, and later with mutex held.
  void load_map() {
    keymap.load(c);
    num_lock = keymap.modifier_mask(kNumLock);
    alt = keymap.modifier_mask(kAltL);
    super = keymap.modifier_mask(kSuperL);
    // Without a fallback an Alt shortcut would lose its modifier, and Alt+F1 would grab plain F1.
    if (!alt) alt = XCB_MOD_MASK_1;
    if (!super) super = XCB_MOD_MASK_4;
  }

  // The bits that tell shortcuts apart. Ctrl with Caps Lock on arrives as 0x06 and is looked up as
  // 0x04.
  uint16_t relevant() const {
    return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt | super;
  }

  // X matches a grab's modifiers exactly, so each lock state needs its own grab. With Num Lock on
  // 0x10 these are 0, 0x02, 0x10 and 0x12.
  std::vector<uint16_t> lock_variants() const {
    std::vector<uint16_t> out{0, XCB_MOD_MASK_LOCK};
    if (num_lock) out.insert(out.end(), {num_lock, static_cast<uint16_t>(num_lock | XCB_MOD_MASK_LOCK)});
    return out;
  }

  void ungrab_key(xcb_keycode_t code, uint16_t mods) {
    for (uint16_t extra : lock_variants())
      xcb_ungrab_key(c, code, root, static_cast<uint16_t>(mods | extra));
    xcb_flush(c);
  }

  void run() {
    // A broken connection gives null and ends the thread as well.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      // The top bit marks events sent by a client, as the wake message is, and must go before
      // comparing.
      uint8_t type = event->response_type & 0x7f;
      // A message counts only once stopping is set, so one from another client does not end the
      // thread.
      if (type == XCB_CLIENT_MESSAGE && stopping) {
        std::free(event);
        break;
      }
      if (type == XCB_MAPPING_NOTIFY) {
        std::lock_guard lock(mutex);
        load_map();
      } else if (type == XCB_KEY_PRESS) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        press(key->detail, key->state);
      } else if (type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
        // Auto-repeat sends release + press with the same time: a held key is one press.
        xcb_generic_event_t* next = xcb_poll_for_queued_event(c);
        if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
          auto* again = reinterpret_cast<xcb_key_press_event_t*>(next);
          // A release and a press both at time 500 are dropped together, and the key stays in
          // pressed.
          if (again->detail == key->detail && again->time == key->time) {
            std::free(next);
            std::free(event);
            continue;
          }
        }
        release(key->detail);
        if (next) {
          // Handle what we peeked at as if it came now.
          uint8_t t = next->response_type & 0x7f;
          if (t == XCB_KEY_PRESS) {
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(next);
            press(k->detail, k->state);
          } else if (t == XCB_KEY_RELEASE) {
            release(reinterpret_cast<xcb_key_release_event_t*>(next)->detail);
          }
          std::free(next);
        }
      }
      std::free(event);
    }
  }

  void press(xcb_keycode_t code, uint16_t state) {
    std::string name;
    {
      std::lock_guard lock(mutex);
      auto it = by_key.find({code, static_cast<uint16_t>(state & relevant())});
      if (it == by_key.end() || pressed.count(code)) return;
      pressed[code] = name = it->second;
    }
    // Called without the lock, so the handler may itself call grab() or ungrab().
    handler(name, true);
  }

  // Looks up the keycode alone: the release is still reported if Ctrl was let go first, or if the
  // shortcut was ungrabbed while held.
  void release(xcb_keycode_t code) {
    std::string name;
    {
      std::lock_guard lock(mutex);
      auto it = pressed.find(code);
      if (it == pressed.end()) return;
      name = std::move(it->second);
      pressed.erase(it);
    }
    handler(name, false);
  }
};

class XGrabs final : public GlobalShortcuts {
 public:
  explicit XGrabs(std::shared_ptr<Core> core) : core_(std::move(core)) {
    thread_ = std::thread([core = core_] { core->run(); });
  }

  ~XGrabs() override {
    {
      std::lock_guard lock(core_->mutex);
      for (const auto& [name, held] : core_->grabs) core_->ungrab_key(held.code, held.mods);
      core_->grabs.clear();
      core_->by_key.clear();
    }
    // Set before the message goes out; otherwise the thread could read the message, ignore it and
    // leave join() waiting.
    core_->stopping = true;
    xcb_client_message_event_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = core_->wake;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which is us.
    xcb_send_event(core_->c, 0, core_->wake, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&msg));
    xcb_flush(core_->c);
    // The handler runs on this thread, so it must not destroy the object: the thread would be
    // joining itself.
    thread_.join();
  }

  // Asking again for the same name and key gives Ok; the same name with another key gives Taken
  // until it is ungrabbed.
  Grab grab(const std::string& name, const ShortcutKey& key) override {
    Core& k = *core_;
    std::lock_guard lock(k.mutex);
    xcb_keycode_t code = k.keymap.keycode(key.x_keysym);
    if (code == 0) return Grab::NoKey;
    uint16_t mods = 0;
    if (key.modifiers & ShortcutKey::kCtrl) mods |= XCB_MOD_MASK_CONTROL;
    if (key.modifiers & ShortcutKey::kShift) mods |= XCB_MOD_MASK_SHIFT;
    if (key.modifiers & ShortcutKey::kAlt) mods |= k.alt;
    if (key.modifiers & ShortcutKey::kSuper) mods |= k.super;
    if (auto it = k.grabs.find(name); it != k.grabs.end())
      return it->second.code == code && it->second.mods == mods ? Grab::Ok : Grab::Taken;
    if (k.by_key.count({code, mods})) return Grab::Taken;  // ours, under another name

    std::vector<xcb_void_cookie_t> cookies;
    // All variants are requested before the first answer is awaited, and one refusal is enough to
    // give up the whole shortcut.
    for (uint16_t extra : k.lock_variants())
      cookies.push_back(xcb_grab_key_checked(k.c, 1, k.root, static_cast<uint16_t>(mods | extra),
                                             code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    for (auto cookie : cookies)
      if (xcb_generic_error_t* error = xcb_request_check(k.c, cookie)) {
        taken = true;
        std::free(error);
      }
    if (taken || xcb_connection_has_error(k.c)) {
      k.ungrab_key(code, mods);  // only the variants we got; the others were never ours
      return Grab::Taken;
    }
    k.grabs[name] = {code, mods};
    k.by_key[{code, mods}] = name;
    return Grab::Ok;
  }

  void ungrab(const std::string& name) override {
    Core& k = *core_;
    std::lock_guard lock(k.mutex);
    auto it = k.grabs.find(name);
    if (it == k.grabs.end()) return;
    k.ungrab_key(it->second.code, it->second.mods);
    k.by_key.erase({it->second.code, it->second.mods});
    // Erased last, because the lines above still read through the iterator.
    k.grabs.erase(it);
  }

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::create(Handler handler) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  auto core = std::make_shared<Core>();
  int screen_number = 0;
  core->c = xcb_connect(display, &screen_number);
  // On this and the later early return, Core's destructor disconnects; XCB wants that even for a
  // connection that failed.
  if (xcb_connection_has_error(core->c)) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(core->c));
  // A display of ":0.1" gives screen number 1, so the iterator moves on once.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  core->root = it.data->root;
  core->wake = xcb_generate_id(core->c);
  xcb_create_window(core->c, 0, core->wake, core->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // The handler and the key map must be in place before XGrabs is made, since its constructor
  // starts the thread that uses them.
  core->handler = std::move(handler);
  core->load_map();
  xcb_flush(core->c);
  return std::make_unique<XGrabs>(std::move(core));
}

}  // namespace tvx::platform
