#pragma once
// Presses and releases keys in whatever window has the keyboard focus (Windows: SendInput;
// X: the XTest extension).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tvx::platform {

struct KeyStroke {
  uint8_t vk = 0;          // Windows virtual-key code
  uint32_t x_keysym = 0;   // the same physical key on X (0: none)
  bool extended = false;   // Windows extended-key flag
};

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // One key event; the user's text when it was refused.
  virtual std::optional<std::string> send(const KeyStroke& key, bool down) = 0;
  // Undoes what pressing keys changed on the system (X: spare keycodes bound to keys the
  // keyboard map lacks). The key queue calls it once it has been idle a moment, and when it
  // stops; nothing to do where keys need no such change.
  virtual void restore() {}
};

// The system's injector. Use it from one thread at a time.
std::unique_ptr<KeyInjector> make_key_injector();

}  // namespace tvx::platform
