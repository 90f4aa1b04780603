#include "platform/key_injector.h"

#include "platform/windows/win.h"

namespace tvx::platform {
namespace {

constexpr const char* kBlocked =
    "SendInput ถูกบล็อก (โปรแกรมที่รันแบบ Administrator ต้องเปิด TORVEX แบบ Administrator ด้วย)";

class SendInputInjector final : public KeyInjector {
 public:
  // One keyboard event alone: the virtual key with its hardware scan code, extended keys
  // marked, time 0, no extra information.
  std::optional<std::string> send(const KeyStroke& key, bool down) override {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.time = 0;
    input.ki.dwExtraInfo = 0;
    if (SendInput(1, &input, sizeof input) != 1) return std::string(kBlocked);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<KeyInjector> make_key_injector() { return std::make_unique<SendInputInjector>(); }

}  // namespace tvx::platform
