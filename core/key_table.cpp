#include "core/key_table.h"

#include <array>
#include <utility>

namespace tvx::live {
namespace {

// X keysyms (X11/keysymdef.h), spelled out so this table builds on every platform.
namespace xk {
constexpr uint32_t BackSpace = 0xff08, Tab = 0xff09, Clear = 0xff0b, Return = 0xff0d,
                   Pause = 0xff13, Scroll_Lock = 0xff14, Escape = 0xff1b, Home = 0xff50,
                   Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54, Prior = 0xff55,
                   Next = 0xff56, End = 0xff57, Select = 0xff60, Print = 0xff61,
                   Execute = 0xff62, Insert = 0xff63, Menu = 0xff67, Help = 0xff6a,
                   Num_Lock = 0xff7f, KP_Enter = 0xff8d, KP_Multiply = 0xffaa,
                   KP_Add = 0xffab, KP_Separator = 0xffac, KP_Subtract = 0xffad,
                   KP_Decimal = 0xffae, KP_Divide = 0xffaf, KP_0 = 0xffb0, F1 = 0xffbe,
                   Shift_L = 0xffe1, Shift_R = 0xffe2, Control_L = 0xffe3, Control_R = 0xffe4,
                   Caps_Lock = 0xffe5, Alt_L = 0xffe9, Alt_R = 0xffea, Super_L = 0xffeb,
                   Super_R = 0xffec, Delete = 0xffff, space = 0x20, apostrophe = 0x27,
                   comma = 0x2c, minus = 0x2d, period = 0x2e, slash = 0x2f, semicolon = 0x3b,
                   less = 0x3c, equal = 0x3d, bracketleft = 0x5b, backslash = 0x5c,
                   bracketright = 0x5d, grave = 0x60, a = 0x61,
                   AudioLowerVolume = 0x1008ff11, AudioMute = 0x1008ff12,
                   AudioRaiseVolume = 0x1008ff13, AudioPlay = 0x1008ff14,
                   AudioStop = 0x1008ff15, AudioPrev = 0x1008ff16, AudioNext = 0x1008ff17;
}  // namespace xk

// Virtual-key code -> keysym, for the codes that name a key of a PC keyboard.
constexpr std::array<uint32_t, 256> make_vk_table() {
  std::array<uint32_t, 256> t{};
  t[0x08] = xk::BackSpace;
  t[0x09] = xk::Tab;
  t[0x0C] = xk::Clear;
  t[0x0D] = xk::Return;
  t[0x10] = xk::Shift_L;
  t[0x11] = xk::Control_L;
  t[0x12] = xk::Alt_L;
  t[0x13] = xk::Pause;
  t[0x14] = xk::Caps_Lock;
  t[0x1B] = xk::Escape;
  t[0x20] = xk::space;
  t[0x21] = xk::Prior;
  t[0x22] = xk::Next;
  t[0x23] = xk::End;
  t[0x24] = xk::Home;
  t[0x25] = xk::Left;
  t[0x26] = xk::Up;
  t[0x27] = xk::Right;
  t[0x28] = xk::Down;
  t[0x29] = xk::Select;
  t[0x2A] = xk::Print;
  t[0x2B] = xk::Execute;
  t[0x2C] = xk::Print;
  t[0x2D] = xk::Insert;
  t[0x2E] = xk::Delete;
  t[0x2F] = xk::Help;
  for (uint32_t d = 0; d < 10; ++d) t[0x30 + d] = 0x30 + d;    // digit row
  for (uint32_t l = 0; l < 26; ++l) t[0x41 + l] = xk::a + l;   // letters (the key, not the case)
  t[0x5B] = xk::Super_L;
  t[0x5C] = xk::Super_R;
  t[0x5D] = xk::Menu;
  for (uint32_t d = 0; d < 10; ++d) t[0x60 + d] = xk::KP_0 + d;
  t[0x6A] = xk::KP_Multiply;
  t[0x6B] = xk::KP_Add;
  t[0x6C] = xk::KP_Separator;
  t[0x6D] = xk::KP_Subtract;
  t[0x6E] = xk::KP_Decimal;
  t[0x6F] = xk::KP_Divide;
  for (uint32_t f = 0; f < 24; ++f) t[0x70 + f] = xk::F1 + f;
  t[0x90] = xk::Num_Lock;
  t[0x91] = xk::Scroll_Lock;
  t[0xA0] = xk::Shift_L;
  t[0xA1] = xk::Shift_R;
  t[0xA2] = xk::Control_L;
  t[0xA3] = xk::Control_R;
  t[0xA4] = xk::Alt_L;
  t[0xA5] = xk::Alt_R;
  t[0xAD] = xk::AudioMute;
  t[0xAE] = xk::AudioLowerVolume;
  t[0xAF] = xk::AudioRaiseVolume;
  t[0xB0] = xk::AudioNext;
  t[0xB1] = xk::AudioPrev;
  t[0xB2] = xk::AudioStop;
  t[0xB3] = xk::AudioPlay;
  t[0xBA] = xk::semicolon;
  t[0xBB] = xk::equal;
  t[0xBC] = xk::comma;
  t[0xBD] = xk::minus;
  t[0xBE] = xk::period;
  t[0xBF] = xk::slash;
  t[0xC0] = xk::grave;
  t[0xDB] = xk::bracketleft;
  t[0xDC] = xk::backslash;
  t[0xDD] = xk::bracketright;
  t[0xDE] = xk::apostrophe;
  t[0xE2] = xk::less;
  return t;
}
constexpr auto kVkKeysyms = make_vk_table();

// Names of key patterns with a fixed spelling; digits, letters, f1..f24 and numpad0..9 are
// recognised by their form below.
constexpr std::pair<std::string_view, uint8_t> kNames[] = {
    {"backspace", 8},      {"back_space", 8},    {"tab", 9},            {"enter", 13},
    {"return", 13},        {"shift", 16},        {"ctrl", 17},          {"control", 17},
    {"alt", 18},           {"pause", 19},        {"capslock", 20},      {"caps_lock", 20},
    {"esc", 27},           {"escape", 27},       {"space", 32},         {"spacebar", 32},
    {"pgup", 33},          {"pageup", 33},       {"page_up", 33},       {"pgdn", 34},
    {"pagedown", 34},      {"page_down", 34},    {"end", 35},           {"home", 36},
    {"left", 37},          {"up", 38},           {"right", 39},         {"down", 40},
    {"printscreen", 44},   {"ins", 45},          {"insert", 45},        {"del", 46},
    {"delete", 46},        {"win", 91},          {"meta", 91},          {"windows", 91},
    {"multiply", 106},     {"asterisk", 106},    {"add", 107},          {"plus", 107},
    {"subtract", 109},     {"decimal", 110},     {"divide", 111},       {"numlock", 144},
    {"num_lock", 144},     {"scrolllock", 145},  {"scroll_lock", 145},  {"semicolon", 186},
    {";", 186},            {"equals", 187},      {"=", 187},            {"comma", 188},
    {"minus", 189},        {"period", 190},      {"slash", 191},        {"backquote", 192},
    {"back_quote", 192},   {"`", 192},           {"open_bracket", 219}, {"[", 219},
    {"backslash", 220},    {"back_slash", 220},  {"\\", 220},           {"close_bracket", 221},
    {"]", 221},            {"quote", 222},       {"'", 222},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "1".."24" without a leading zero.
std::optional<int> small_number(std::string_view s, int lo, int hi) {
  if (s.empty() || s.size() > 2 || (s.size() == 2 && s[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

struct CodeEntry {
  std::string_view code;
  uint8_t vk;
};
constexpr CodeEntry kCodes[] = {
    {"Space", 0x20},        {"Enter", 0x0D},        {"Tab", 0x09},
    {"Backspace", 0x08},    {"Escape", 0x1B},       {"Insert", 0x2D},
    {"Delete", 0x2E},       {"Home", 0x24},         {"End", 0x23},
    {"PageUp", 0x21},       {"PageDown", 0x22},     {"ArrowLeft", 0x25},
    {"ArrowUp", 0x26},      {"ArrowRight", 0x27},   {"ArrowDown", 0x28},
    {"Pause", 0x13},        {"ScrollLock", 0x91},   {"PrintScreen", 0x2C},
    {"CapsLock", 0x14},     {"NumLock", 0x90},      {"ContextMenu", 0x5D},
    {"Minus", 0xBD},        {"Equal", 0xBB},        {"BracketLeft", 0xDB},
    {"BracketRight", 0xDD}, {"Backslash", 0xDC},    {"Semicolon", 0xBA},
    {"Quote", 0xDE},        {"Backquote", 0xC0},    {"Comma", 0xBC},
    {"Period", 0xBE},       {"Slash", 0xBF},        {"IntlBackslash", 0xE2},
    {"NumpadAdd", 0x6B},    {"NumpadSubtract", 0x6D}, {"NumpadMultiply", 0x6A},
    {"NumpadDivide", 0x6F}, {"NumpadDecimal", 0x6E},
    {"MediaPlayPause", 0xB3}, {"MediaStop", 0xB2},  {"MediaTrackNext", 0xB0},
    {"MediaTrackPrevious", 0xB1}, {"AudioVolumeMute", 0xAD}, {"AudioVolumeDown", 0xAE},
    {"AudioVolumeUp", 0xAF},
};

}  // namespace

std::optional<uint8_t> key_by_name(std::string_view name) {
  for (const auto& [n, vk] : kNames)
    if (n == name) return vk;
  if (name.size() == 1 && is_digit(name[0])) return static_cast<uint8_t>(name[0]);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return static_cast<uint8_t>(name[0] - 'a' + 'A');
  if (name.size() >= 2 && name[0] == 'f')
    if (auto n = small_number(name.substr(1), 1, 24)) return static_cast<uint8_t>(0x6F + *n);
  if (name.size() == 7 && name.substr(0, 6) == "numpad" && is_digit(name[6]))
    return static_cast<uint8_t>(0x60 + (name[6] - '0'));
  return std::nullopt;
}

uint32_t keysym_for_vk(uint8_t vk) { return kVkKeysyms[vk]; }

bool is_extended_vk(uint8_t vk) {
  return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0x5B || vk == 0x5C ||
         vk == 0x5D || vk == 0x6F || vk == 0x90;
}

std::optional<PhysicalKey> key_by_code(std::string_view code) {
  auto make = [](uint8_t vk, uint32_t keysym) { return PhysicalKey{vk, keysym}; };
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return make(static_cast<uint8_t>(code[3]), keysym_for_vk(static_cast<uint8_t>(code[3])));
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5]))
    return make(static_cast<uint8_t>(code[5]), keysym_for_vk(static_cast<uint8_t>(code[5])));
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
    auto vk = static_cast<uint8_t>(0x60 + (code[6] - '0'));
    return make(vk, keysym_for_vk(vk));
  }
  if (code.size() >= 2 && code[0] == 'F')
    if (auto n = small_number(code.substr(1), 1, 24)) {
      auto vk = static_cast<uint8_t>(0x6F + *n);
      return make(vk, keysym_for_vk(vk));
    }
  if (code == "NumpadEnter") return make(0x0D, xk::KP_Enter);
  for (const auto& e : kCodes)
    if (e.code == code) return make(e.vk, keysym_for_vk(e.vk));
  return std::nullopt;
}

}  // namespace tvx::live
