#pragma once
// The X server's keyboard map as seen over XCB: keysym -> keycode, and which modifier bit a
// key such as Num_Lock or Super_L sits on.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace tvx::platform::linux_detail {

class XKeymap {
 public:
  // Reads the current map; false when the server does not answer.
  bool load(xcb_connection_t* c);
  // The keycode of a key that carries `keysym` (first column preferred); 0 when none does.
  xcb_keycode_t keycode(uint32_t keysym) const;
  // The modifier mask (Mod1..Mod5, Shift, Lock, Control) of a key carrying `keysym`; 0 if none.
  uint16_t modifier_mask(uint32_t keysym) const;
  // Keycodes that carry no keysym and no modifier: free to bind a key the map lacks.
  std::vector<xcb_keycode_t> spare_keycodes() const;
  // What one keycode carries, a keysym per column (NoSymbol as 0).
  std::vector<uint32_t> keysyms_of(xcb_keycode_t code) const;
  uint8_t keysyms_per_keycode() const { return per_code_; }

 private:
  xcb_keycode_t min_ = 0;
  uint8_t per_code_ = 0;
  std::vector<uint32_t> syms_;
  std::vector<std::vector<xcb_keycode_t>> modifiers_;  // 8 rows
};

}  // namespace tvx::platform::linux_detail
