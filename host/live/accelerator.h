#pragma once
// Accelerators of system-wide shortcuts: "Ctrl", "Alt", "Shift", "Super" and one browser
// physical key code joined with "+" ("Ctrl+Alt+Numpad1").
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/key_table.h"

namespace tvx::live {

enum Modifier : uint8_t { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

struct Accelerator {
  uint8_t modifiers = 0;  // Modifier bits
  PhysicalKey key{};
  bool operator==(const Accelerator& o) const {
    return modifiers == o.modifiers && key.keysym == o.key.keysym;
  }
};

// Nothing when the text is not an accelerator: an unknown part, a modifier twice, no key,
// or more than one key. The modifiers may come in any order; the key comes last.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tvx::live
