// Key injection on X through the XTest extension, over XCB (errors come back per request,
// never through Xlib's process-wide handlers, which the window toolkit owns).
#include "platform/key_injector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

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
  ~XTestInjector() override { disconnect(); }

  std::optional<std::string> send(const KeyStroke& key, bool down) override {
    if (auto error = connect()) return error;
    refresh_map_if_changed();
    xcb_keycode_t code = keymap_.keycode(key.x_keysym);
    if (code == 0) return no_such_key(key.vk);
    auto cookie = xcb_test_fake_input_checked(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                                              XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    if (error || xcb_connection_has_error(c_)) {
      std::free(error);
      if (xcb_connection_has_error(c_)) disconnect();  // try afresh next time
      return std::string(kRefused);
    }
    return std::nullopt;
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

  void disconnect() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }

  xcb_connection_t* c_ = nullptr;
  linux_detail::XKeymap keymap_;
};

}  // namespace

std::unique_ptr<KeyInjector> make_key_injector() { return std::make_unique<XTestInjector>(); }

}  // namespace tvx::platform
