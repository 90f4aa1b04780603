// Key injection on X through the XTest extension, over XCB (errors come back per request,
// never through Xlib's process-wide handlers, which the window toolkit owns).
#include "platform/key_injector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/linux/x11_keymap.h"

namespace tvx::platform {
namespace {

constexpr const char* kNoDisplay =
    "กดปุ่มไม่ได้: ไม่พบหน้าจอ X (DISPLAY) ที่จะส่งปุ่มไปให้ — ต้องเปิด TORVEX ในเซสชัน X";
constexpr const char* kNoXTest = "กดปุ่มไม่ได้: หน้าจอ X นี้ไม่มีส่วนขยาย XTest สำหรับส่งปุ่ม";
constexpr const char* kRefused = "กดปุ่มไม่ได้: หน้าจอ X ปฏิเสธการส่งปุ่ม";

std::string no_such_key(uint8_t vk) {
  return "กดปุ่มไม่ได้: แป้นพิมพ์ตอนนี้ไม่มีปุ่มนี้ (vk " + std::to_string(vk) + ")";
}

class XTestInjector final : public KeyInjector {
 public:
  ~XTestInjector() override {
    if (c_) restore();
    disconnect();
  }

  std::optional<std::string> send(const KeyStroke& key, bool down) override {
    if (auto error = connect()) return error;
    refresh_map_if_changed();
    xcb_keycode_t code = keymap_.keycode(key.x_keysym);
    if (code == 0 && down) code = bind_spare(key.x_keysym);
    if (code == 0) return no_such_key(key.vk);
    // An injected hold is one press and one release: the server's autorepeat would add presses
    // to a hold longer than its delay, so it is off for this key while the key is down.
    if (down) hold_without_repeat(code);
    auto cookie = xcb_test_fake_input_checked(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                                              XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    if (error || xcb_connection_has_error(c_)) {
      std::free(error);
      if (xcb_connection_has_error(c_)) disconnect();  // try afresh next time
      return std::string(kRefused);
    }
    if (!down) repeat_again(code);
    return std::nullopt;
  }

  // Spare keycodes back to carrying nothing, and autorepeat back on for any key left without.
  void restore() override {
    if (!c_) return;
    const uint8_t per = keymap_.keysyms_per_keycode();
    const std::vector<xcb_keysym_t> nothing(per, XCB_NO_SYMBOL);
    for (auto code : bound_) xcb_change_keyboard_mapping(c_, 1, code, per, nothing.data());
    bool changed = !bound_.empty();
    bound_.clear();
    while (!without_repeat_.empty()) repeat_again(without_repeat_.back());
    if (changed) keymap_.load(c_);  // a round trip: the server has the map back before we go on
  }

 private:
  std::optional<std::string> connect() {
    if (c_) return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::string(kNoDisplay);
    c_ = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c_)) {
      disconnect();
      return std::string(kNoDisplay);
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_test_id);
    if (!ext || !ext->present) {
      disconnect();
      return std::string(kNoXTest);
    }
    if (!keymap_.load(c_)) {
      disconnect();
      return std::string(kNoDisplay);
    }
    return std::nullopt;
  }

  // The server tells every client when the keyboard map changes.
  void refresh_map_if_changed() {
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) changed = true;
      std::free(event);
    }
    if (changed) keymap_.load(c_);
  }

  // A key the map lacks (F13-F24 on the usual layouts) goes onto a keycode that carries
  // nothing, in its first two columns so Shift does not change it; restore() frees it again.
  // 0 when no keycode is free or the server refuses.
  xcb_keycode_t bind_spare(uint32_t keysym) {
    if (keysym == 0) return 0;
    auto spare = keymap_.spare_keycodes();
    const uint8_t per = keymap_.keysyms_per_keycode();
    if (spare.empty() || per == 0) return 0;
    const xcb_keycode_t code = spare.back();  // the high codes belong to no physical key
    std::vector<xcb_keysym_t> syms(per, XCB_NO_SYMBOL);
    syms.front() = keysym;
    if (per > 1) syms[1] = keysym;
    auto cookie = xcb_change_keyboard_mapping_checked(c_, 1, code, per, syms.data());
    if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
      std::free(error);
      return 0;
    }
    bound_.push_back(code);
    if (!keymap_.load(c_)) return 0;
    return keymap_.keycode(keysym) == code ? code : 0;
  }

  void hold_without_repeat(xcb_keycode_t code) {
    if (std::find(without_repeat_.begin(), without_repeat_.end(), code) != without_repeat_.end()) return;
    auto* control = xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr);
    const bool repeats = control && (control->auto_repeats[code / 8] >> (code % 8)) & 1;
    std::free(control);
    if (!repeats) return;
    const uint32_t values[] = {code, XCB_AUTO_REPEAT_MODE_OFF};
    xcb_change_keyboard_control(c_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, values);
    without_repeat_.push_back(code);
  }

  // After the key's release (requests run in order, so the release is already done).
  void repeat_again(xcb_keycode_t code) {
    auto it = std::find(without_repeat_.begin(), without_repeat_.end(), code);
    if (it == without_repeat_.end()) return;
    without_repeat_.erase(it);
    const uint32_t values[] = {code, XCB_AUTO_REPEAT_MODE_ON};
    xcb_change_keyboard_control(c_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, values);
    xcb_flush(c_);
  }

  void disconnect() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
    bound_.clear();
    without_repeat_.clear();
  }

  xcb_connection_t* c_ = nullptr;
  linux_detail::XKeymap keymap_;
  std::vector<xcb_keycode_t> bound_;           // spare keycodes bound since the last restore()
  std::vector<xcb_keycode_t> without_repeat_;  // keys held with their autorepeat turned off
};

}  // namespace

std::unique_ptr<KeyInjector> make_key_injector() { return std::make_unique<XTestInjector>(); }

}  // namespace tvx::platform
