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

 private:
  xcb_keycode_t min_ = 0;
  uint8_t per_code_ = 0;
  std::vector<uint32_t> syms_;
  std::vector<std::vector<xcb_keycode_t>> modifiers_;  // 8 rows
};

}  // namespace tvx::platform::linux_detail
