#include "platform/linux/x11_keymap.h"

#include <cstdlib>

namespace tvx::platform::linux_detail {

bool XKeymap::load(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  min_ = setup->min_keycode;
  auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto map_cookie = xcb_get_keyboard_mapping(c, min_, count);
  auto mod_cookie = xcb_get_modifier_mapping(c);
  auto* map = xcb_get_keyboard_mapping_reply(c, map_cookie, nullptr);
  auto* mods = xcb_get_modifier_mapping_reply(c, mod_cookie, nullptr);
  bool ok = map && mods;
  if (ok) {
    per_code_ = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
    modifiers_.assign(8, {});
    for (int row = 0; row < 8; ++row)
      for (int k = 0; k < mods->keycodes_per_modifier; ++k)
        if (auto code = codes[row * mods->keycodes_per_modifier + k]) modifiers_[row].push_back(code);
  }
  std::free(map);
  std::free(mods);
  return ok;
}

xcb_keycode_t XKeymap::keycode(uint32_t keysym) const {
  if (keysym == 0 || per_code_ == 0) return 0;
  for (uint8_t col = 0; col < per_code_; ++col)
    for (size_t i = col; i < syms_.size(); i += per_code_)
      if (syms_[i] == keysym) return static_cast<xcb_keycode_t>(min_ + i / per_code_);
  return 0;
}

uint16_t XKeymap::modifier_mask(uint32_t keysym) const {
  for (uint8_t col = 0; col < per_code_; ++col)
    for (size_t i = col; i < syms_.size(); i += per_code_) {
      if (syms_[i] != keysym) continue;
      auto code = static_cast<xcb_keycode_t>(min_ + i / per_code_);
      for (size_t row = 0; row < modifiers_.size(); ++row)
        for (auto c : modifiers_[row])
          if (c == code) return static_cast<uint16_t>(1u << row);
    }
  return 0;
}

std::vector<xcb_keycode_t> XKeymap::spare_keycodes() const {
  std::vector<xcb_keycode_t> out;
  if (per_code_ == 0) return out;
  for (size_t first = 0; first + per_code_ <= syms_.size(); first += per_code_) {
    auto code = static_cast<xcb_keycode_t>(min_ + first / per_code_);
    bool empty = true;
    for (uint8_t col = 0; col < per_code_ && empty; ++col) empty = syms_[first + col] == 0;
    for (const auto& row : modifiers_)
      for (auto c : row) empty = empty && c != code;
    if (empty) out.push_back(code);
  }
  return out;
}

std::vector<uint32_t> XKeymap::keysyms_of(xcb_keycode_t code) const {
  if (per_code_ == 0 || code < min_) return {};
  size_t first = static_cast<size_t>(code - min_) * per_code_;
  if (first + per_code_ > syms_.size()) return {};
  return {syms_.begin() + static_cast<std::ptrdiff_t>(first),
          syms_.begin() + static_cast<std::ptrdiff_t>(first + per_code_)};
}

}  // namespace tvx::platform::linux_detail
