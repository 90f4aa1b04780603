/*
 * Parses shortcut text from left to right: each part before a "+" must be a new modifier, and the
 * last part must be a key.
 */
#include "host/live/accelerator.h"

namespace tvx::live {
namespace {

std::optional<uint8_t> modifier(std::string_view part) {
  if (part == "Ctrl" || part == "Control") return kCtrl;
  if (part == "Alt") return kAlt;
  if (part == "Shift") return kShift;
  if (part == "Super" || part == "Meta") return kSuper;
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty() || text.size() > 100) return std::nullopt;
  Accelerator out;
  for (;;) {
    auto plus = text.find('+');
    auto part = text.substr(0, plus);
    if (plus == std::string_view::npos) {
      auto key = key_by_code(part);
      if (!key) return std::nullopt;
      out.key = *key;
      return out;
    }
    auto bit = modifier(part);
    // Testing the bit catches aliases as well: "Ctrl+Control+A" is refused because both names set
    // kCtrl.
    if (!bit || (out.modifiers & *bit)) return std::nullopt;
    out.modifiers |= *bit;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace tvx::live
