#pragma once
// System-wide shortcuts that fire while another program has the focus (Windows: hot keys;
// X: passive key grabs on the root window, ignoring Caps Lock and Num Lock).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvx::platform {

struct ShortcutKey {
  enum : uint8_t { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
  uint8_t modifiers = 0;
  uint8_t vk = 0;
  uint32_t x_keysym = 0;
};

class GlobalShortcuts {
 public:
  enum class Grab { Ok, Taken, NoKey };
  // Called on the facility's own thread with the name given to grab().
  using Handler = std::function<void(const std::string& name, bool pressed)>;

  // Nothing when the system offers no such facility (no X display, Wayland only).
  static std::unique_ptr<GlobalShortcuts> create(Handler handler);
  virtual ~GlobalShortcuts() = default;

  // Taken: another program holds this key combination.
  virtual Grab grab(const std::string& name, const ShortcutKey& key) = 0;
  virtual void ungrab(const std::string& name) = 0;
};

}  // namespace tvx::platform
