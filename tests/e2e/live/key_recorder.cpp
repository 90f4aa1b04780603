// A small X client for the key tests: one window that takes the keyboard focus and prints
// every key press and release it receives, one line each, as
//   P|R <keycode> <X server time ms> <monotonic µs when received> <keysyms>
// after a first line "READY". <keysyms> are what the keycode carries when the event is handled
// (hex, comma-separated, "-" for none), read then as a program reads the map it was told
// changed. It runs until it is killed.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long long now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string keysyms_of(xcb_connection_t* c, xcb_keycode_t code) {
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
  std::string out;
  if (map) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map); ++i) {
      if (syms[i] == XCB_NO_SYMBOL) continue;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%s%x", out.empty() ? "" : ",", syms[i]);
      out += hex;
    }
  }
  std::free(map);
  return out.empty() ? "-" : out;
}

}  // namespace

int main() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) return 2;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, w);
  xcb_flush(c);
  bool ready = false;
  pollfd p[1] = {{xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      uint8_t type = e->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY && !ready) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
        ready = true;
        std::printf("READY\n");
        std::fflush(stdout);
      } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        std::printf("%c %u %u %lld %s\n", type == XCB_KEY_PRESS ? 'P' : 'R', k->detail, k->time,
                    now_us(), keysyms_of(c, k->detail).c_str());
        std::fflush(stdout);
      }
      free(e);
    }
    if (xcb_connection_has_error(c)) return 3;
    poll(p, 1, -1);
  }
}
