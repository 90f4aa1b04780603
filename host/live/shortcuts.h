#pragma once
// The system-wide shortcut facility the pages use: accelerators registered here fire
// `tvx://shortcut` {accelerator, state: "Pressed" | "Released"} to the pages of every window.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/events.h"
#include "core/outcome.h"
#include "platform/global_shortcuts.h"

namespace tvx::live {

class Shortcuts {
 public:
  explicit Shortcuts(EventHub& events) : events_(events) {}

  bool available();
  // Null, or the user's text when the accelerator is malformed or another program holds it.
  Outcome add(const std::string& accelerator);
  void remove(const std::vector<std::string>& accelerators);

 private:
  platform::GlobalShortcuts* facility();  // created on first use; null when there is none

  EventHub& events_;
  std::mutex mutex_;
  bool tried_ = false;
  std::unique_ptr<platform::GlobalShortcuts> facility_;
};

}  // namespace tvx::live
