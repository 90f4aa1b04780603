#pragma once
// For the X suites: the key recorder client as a child whose lines are collected, and the
// keycodes of keysyms on the current display.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvx::test {

struct KeyEvent {
  bool press;
  unsigned keycode;
  long long server_ms;
  std::vector<uint32_t> keysyms;  // what the keycode carried when the recorder handled it
  bool carries(uint32_t keysym) const;
};

class KeyRecorder {
 public:
  KeyRecorder();  // starts it and waits until its window has the focus
  ~KeyRecorder();
  // Waits until at least `count` key events arrived; returns them all.
  std::vector<KeyEvent> wait_for(size_t count);
  void clear();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool ready_ = false;
};

// The keycode that carries `keysym` on $DISPLAY (0 when none).
unsigned keycode_of(uint32_t keysym);

// The whole keyboard map of $DISPLAY, keycode by keycode (to see that it was given back).
std::vector<uint32_t> keyboard_map();

// Whether the server repeats a held key (its per-key autorepeat bit).
bool key_repeats(unsigned keycode);

// Ctrl+Alt+<letter> pressed and released by an X client of our own (through XTest); false when
// the injector refused a key.
bool press_ctrl_alt(char letter);

}  // namespace tvx::test
