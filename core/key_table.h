#pragma once
// Every table of keys in one place: the names of key patterns, the Windows virtual-key codes
// they stand for, the X keysym of each code (the analog of MapVirtualKeyW on X), and the
// browser's physical key codes used by accelerators.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tvx::live {

// A key pattern name (already trimmed and lower-cased) to its virtual-key code.
std::optional<uint8_t> key_by_name(std::string_view name);

// The X keysym of the physical key a virtual-key code names; 0 when the code has no key.
uint32_t keysym_for_vk(uint8_t vk);

// Keys whose events carry the extended-key flag on Windows (navigation block, Windows keys,
// keypad divide, Num Lock). On X they are simply other keysyms than their keypad twins.
bool is_extended_vk(uint8_t vk);

// A browser physical key code ("KeyA", "Digit1", "NumpadAdd", "F5", "ArrowUp", ...).
struct PhysicalKey {
  uint8_t vk;
  uint32_t keysym;
};
std::optional<PhysicalKey> key_by_code(std::string_view code);

}  // namespace tvx::live
