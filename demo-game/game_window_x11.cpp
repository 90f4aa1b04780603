// The Linux demo game's window: a plain X window (XCB) titled with the product's name that
// takes the keyboard focus when it maps, shows the last keys it received and the bridge's last
// events, and records every key press and release into keys.json beside the game:
//
//   {"keys": [{"keysym": 102, "name": "f", "keycode": 41, "down": true}, ...]}
//
// keysym is the key's unshifted symbol in the current keyboard map (0 when it has none), name
// its readable form for printable and common keys (else null), keycode the X key code; the
// last 200 events are kept, oldest first. The Windows game writes the same file with vk, scan
// and extended in place of keysym, name and keycode.
#include "demo-game/game_window.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "demo-game/bridge_client.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kKeptKeys = 200;
constexpr std::size_t kShownKeys = 8;
constexpr std::size_t kShownEvents = 6;
constexpr int kRefreshMs = 250;  // how often the bridge's file is looked at
constexpr int kLineHeight = 15;

json keysym_name(uint32_t keysym) {
  if (keysym == 0x20) return "space";
  if (keysym > 0x20 && keysym < 0x7F) return std::string(1, static_cast<char>(keysym));
  if (keysym >= 0xFFBE && keysym <= 0xFFD5) return "F" + std::to_string(keysym - 0xFFBE + 1);
  static const std::pair<uint32_t, const char*> kNamed[] = {
      {0xFF08, "BackSpace"}, {0xFF09, "Tab"},     {0xFF0D, "Return"},    {0xFF1B, "Escape"},
      {0xFF50, "Home"},      {0xFF51, "Left"},    {0xFF52, "Up"},        {0xFF53, "Right"},
      {0xFF54, "Down"},      {0xFF55, "Prior"},   {0xFF56, "Next"},      {0xFF57, "End"},
      {0xFF63, "Insert"},    {0xFFFF, "Delete"},  {0xFFE1, "Shift_L"},   {0xFFE2, "Shift_R"},
      {0xFFE3, "Control_L"}, {0xFFE4, "Control_R"}, {0xFFE9, "Alt_L"},   {0xFFEA, "Alt_R"},
      {0xFF8D, "KP_Enter"}};
  for (const auto& [sym, name] : kNamed)
    if (sym == keysym) return name;
  if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return "KP_" + std::to_string(keysym - 0xFFB0);
  return nullptr;
}

// Core fonts draw Latin-1 at best: anything else shows as '?'.
std::string drawable(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 255)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

class Window {
 public:
  Window(xcb_connection_t* c, const fs::path& dir, const std::string& title, bool ignore_close)
      : c_(c), dir_(dir), title_(title), ignore_close_(ignore_close) {}

  void open() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    min_keycode_ = setup->min_keycode;
    max_keycode_ = setup->max_keycode;
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {screen->white_pixel,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 420, 320, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::string ascii_title = drawable(title_);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(ascii_title.size()), ascii_title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title_.size()), title_.data());
    static const char kClass[] = "torvex-demo-game\0TorvexDemoGame";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass,
                        kClass);
    wm_protocols_ = atom("WM_PROTOCOLS");
    wm_delete_ = atom("WM_DELETE_WINDOW");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, wm_protocols_, XCB_ATOM_ATOM, 32, 1, &wm_delete_);

    // A missing font leaves the graphics context on the server's default font.
    gc_ = xcb_generate_id(c_);
    xcb_font_t font = xcb_generate_id(c_);
    const char kFont[] = "fixed";
    bool have_font = !own(xcb_request_check(c_, xcb_open_font_checked(c_, font, sizeof kFont - 1, kFont)));
    const uint32_t gc_values[] = {screen->black_pixel, screen->white_pixel, font};
    xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | (have_font ? uint32_t{XCB_GC_FONT} : 0u),
                  gc_values);
    if (have_font) xcb_close_font(c_, font);

    load_keyboard_map();
    write_keys();
    bridge_ = bridge_summary(dir_ / "bridge-events.json", kShownEvents);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
  }

  // Runs until stopped or closed; false when the connection broke.
  bool run(volatile sig_atomic_t& stop, const sigset_t& wait_mask) {
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    const timespec refresh{0, kRefreshMs * 1000000L};
    while (!stop) {
      while (auto* event = xcb_poll_for_event(c_)) {
        bool closed = handle(own(event).get());
        if (closed) return true;
      }
      if (xcb_connection_has_error(c_)) return false;
      xcb_flush(c_);
      int ready = ppoll(&fd, 1, &refresh, &wait_mask);
      if (ready == 0) refresh_bridge();
    }
    return true;
  }

 private:
  template <typename T>
  static std::unique_ptr<T, decltype(&std::free)> own(T* p) {
    return {p, &std::free};
  }

  xcb_atom_t atom(const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The unshifted symbol of each key code; read again whenever the map changes (the key
  // injector binds spare codes to keys the map lacks).
  void load_keyboard_map() {
    keysyms_.clear();
    per_code_ = 0;
    auto reply = own(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, min_keycode_, static_cast<uint8_t>(max_keycode_ - min_keycode_ + 1)),
        nullptr));
    if (!reply) return;
    per_code_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  }

  uint32_t keysym_of(xcb_keycode_t code) const {
    if (code < min_keycode_ || per_code_ == 0) return 0;
    std::size_t at = static_cast<std::size_t>(code - min_keycode_) * per_code_;
    if (at >= keysyms_.size()) return 0;
    if (keysyms_[at] != 0) return keysyms_[at];
    return per_code_ > 1 && at + 1 < keysyms_.size() ? keysyms_[at + 1] : 0;
  }

  // True when the event closes the game.
  bool handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        uint32_t sym = keysym_of(key->detail);
        keys_.push_back({{"keysym", sym}, {"name", keysym_name(sym)}, {"keycode", key->detail},
                         {"down", (event->response_type & 0x7F) == XCB_KEY_PRESS}});
        if (keys_.size() > kKeptKeys) keys_.pop_front();
        write_keys();
        draw();
        return false;
      }
      case XCB_MAPPING_NOTIFY:
        if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD)
          load_keyboard_map();
        return false;
      case XCB_MAP_NOTIFY:
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
        return false;
      case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) draw();
        return false;
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return message->type == wm_protocols_ && message->data.data32[0] == wm_delete_ && !ignore_close_;
      }
      default:
        return false;  // errors of requests nobody waits for included: nothing to do about them
    }
  }

  void write_keys() const { write_atomically(dir_ / "keys.json", json{{"keys", json(keys_)}}); }

  void refresh_bridge() {
    auto lines = bridge_summary(dir_ / "bridge-events.json", kShownEvents);
    if (lines == bridge_) return;
    bridge_ = std::move(lines);
    draw();
  }

  void draw() {
    std::vector<std::string> lines{title_, "keys received:"};
    std::size_t shown = 0;
    for (auto it = keys_.rbegin(); it != keys_.rend() && shown < kShownKeys; ++it, ++shown) {
      const json& name = (*it)["name"];
      lines.push_back("  " + (name.is_string() ? name.get<std::string>() : std::string("?")) + "  keysym " +
                      std::to_string((*it)["keysym"].get<uint32_t>()) + " keycode " +
                      std::to_string((*it)["keycode"].get<int>()) + ((*it)["down"].get<bool>() ? " down" : " up"));
    }
    lines.emplace_back();
    lines.insert(lines.end(), bridge_.begin(), bridge_.end());
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    int y = 8 + kLineHeight;
    for (const auto& line : lines) {
      const std::string text = drawable(line);
      if (!text.empty())
        xcb_image_text_8(c_, static_cast<uint8_t>(text.size()), window_, gc_, 8, static_cast<int16_t>(y), text.data());
      y += kLineHeight;
    }
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  fs::path dir_;
  std::string title_;
  bool ignore_close_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_atom_t wm_protocols_ = XCB_ATOM_NONE, wm_delete_ = XCB_ATOM_NONE;
  xcb_keycode_t min_keycode_ = 8, max_keycode_ = 255;
  std::vector<xcb_keysym_t> keysyms_;
  uint8_t per_code_ = 0;
  std::deque<json> keys_;
  std::vector<std::string> bridge_;
};

}  // namespace

WindowEnd run_game_window(const fs::path& dir, const std::string& title, bool ignore_close,
                          volatile sig_atomic_t& stop, const sigset_t& wait_mask) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return WindowEnd::NoDisplay;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return WindowEnd::NoDisplay;
  }
  Window window(c, dir, title, ignore_close);
  window.open();
  bool closed = window.run(stop, wait_mask);
  xcb_disconnect(c);
  return closed ? WindowEnd::Closed : WindowEnd::Lost;
}

}  // namespace demo
