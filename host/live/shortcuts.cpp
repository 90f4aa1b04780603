/*
 * Passes accelerators to the platform's grab facility and sends its presses and releases to the
 * pages as events; facility() creates it on first need, and add() and remove() grab or release
 * nothing while it is null.
 */
#include "host/live/shortcuts.h"

#include "host/live/accelerator.h"

namespace tvx::live {

platform::GlobalShortcuts* Shortcuts::facility() {
  std::lock_guard lock(mutex_);
  // tried_ is set before create(), so a null result is kept and creation is not attempted again.
  if (!tried_) {
    tried_ = true;
    facility_ = platform::GlobalShortcuts::create([this](const std::string& name, bool pressed) {
      events_.emit("tvx://shortcut",
                   json{{"accelerator", name}, {"state", pressed ? "Pressed" : "Released"}});
    });
  }
  return facility_.get();
}

bool Shortcuts::available() { return facility() != nullptr; }

Outcome Shortcuts::add(const std::string& accelerator) {
  auto* grabs = facility();
  if (!grabs) return Outcome::fail("ปุ่มลัดทั้งเครื่องใช้ไม่ได้: ไม่มีหน้าจอ X ให้จองปุ่ม");
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return Outcome::fail("ปุ่มลัดไม่ถูกต้อง: " + accelerator);
  platform::ShortcutKey key{parsed->modifiers, parsed->key.vk, parsed->key.keysym};
  // The accelerator text doubles as the grab's name: it comes back in the event, and remove() has
  // to pass the same text.
  switch (grabs->grab(accelerator, key)) {
    case platform::GlobalShortcuts::Grab::Ok:
      return Outcome::ok();
    case platform::GlobalShortcuts::Grab::NoKey:
      return Outcome::fail("แป้นพิมพ์ตอนนี้ไม่มีปุ่มนี้: " + accelerator);
    case platform::GlobalShortcuts::Grab::Taken:
      break;
  }
  return Outcome::fail("ปุ่มลัดนี้ถูกโปรแกรมอื่นใช้อยู่: " + accelerator);
}

void Shortcuts::remove(const std::vector<std::string>& accelerators) {
  auto* grabs = facility();
  if (!grabs) return;
  for (const auto& a : accelerators) grabs->ungrab(a);
}

}  // namespace tvx::live
