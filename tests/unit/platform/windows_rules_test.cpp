#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/portable/utf16.h"
#include "platform/portable/windows_rules.h"

namespace tvx::platform {
namespace {

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

TEST(WindowsArguments, QuotedByTheParsersRules) {
  const std::vector<QuoteCase> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Games\\", "C:\\Games\\"},                       // no space: left alone
      {"C:\\My Games\\", "\"C:\\My Games\\\\\""},           // trailing backslash doubled
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},                    // 2 backslashes + quote: 5 + quote
      {"/D=C:\\Program Files\\Neon Drift", "\"/D=C:\\Program Files\\Neon Drift\""},
      {"back\\slash", "back\\slash"},
      {"\"", "\"\\\"\""},
      {"ไทย เกม", "\"ไทย เกม\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsArguments, EveryArgumentComesBackFromTheCommandLine) {
  const std::vector<std::string> args = {
      "plain", "", "two words", "say \"hi\"", "C:\\My Games\\", "trail\\\\", "\\\"", "\\\\\"\\",
      " lead", "trail ", "\t", "ไทย\\", "--kx-token=abc.DEF-1_2", "/S", "a\"\"b", "\\\\server\\share\\"};
  auto line = windows_command_line("C:\\Games\\Neon Drift\\NeonDrift.exe", args);
  ASSERT_TRUE(line);
  auto back = split_windows_command_line(*line);
  ASSERT_EQ(back.size(), args.size() + 1);
  EXPECT_EQ(back[0], "C:\\Games\\Neon Drift\\NeonDrift.exe");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << i;
}

TEST(WindowsArguments, ProgramWithAQuoteIsRefused) {
  EXPECT_FALSE(windows_command_line("C:\\a\"b.exe", {}));
  EXPECT_EQ(windows_command_line("C:\\a b.exe", {}), "\"C:\\a b.exe\"");
}

TEST(WindowsArguments, SplitFollowsTheParser) {
  struct Case {
    std::string line;
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\x y\\p.exe\" \"a b\" c", {"C:\\x y\\p.exe", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},           // backslashes not before a quote stay
      {"p \"a\\\\\"", {"p", "a\\"}},           // two before a quote: one
      {"p \\\"x", {"p", "\"x"}},               // one before a quote: the quote
      {"p \"\"", {"p", ""}},
      {"p   \t  a", {"p", "a"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_windows_command_line(c.line), c.argv) << c.line;
}

TEST(RegistryKeyPaths, EmptyComponentsDropped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Software\\Classes\\torvex", "Software\\Classes\\torvex"},
      {"\\Software\\\\Classes\\", "Software\\Classes"},
      {"", ""},
      {"\\\\", ""},
      {"Uninstall\\Neon Drift", "Uninstall\\Neon Drift"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_key_path(in), out) << in;
}

TEST(MachineGuidText, TrailingNulsTrimmedMultiStringJoined) {
  EXPECT_EQ(machine_guid_text(u"  1a2b-3c \0\0", false), "1a2b-3c");
  EXPECT_EQ(machine_guid_text(std::u16string(u"abc\0def\0\0", 9), true), "abc\ndef");
  EXPECT_EQ(machine_guid_text(std::u16string(u"abc\0def", 7), false), "abc");
  EXPECT_EQ(machine_guid_text(u"", false), "");
  EXPECT_EQ(machine_guid_text(u"ไอดี", false), "ไอดี");
  EXPECT_EQ(machine_guid_text(std::u16string(1, char16_t(0xD800)), false), "\xEF\xBF\xBD");
}

TEST(ShortcutFolders, InTheirOrderEachWhenKnown) {
  ShortcutBases all{"C:\\Users\\p\\Desktop", "C:\\Users\\Public", "C:\\Users\\p\\AppData\\Roaming",
                    "C:\\ProgramData"};
  EXPECT_EQ(windows_shortcut_folders(all),
            (std::vector<std::string>{
                "C:\\Users\\p\\Desktop", "C:\\Users\\Public\\Desktop",
                "C:\\Users\\p\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
                "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"}));
  ShortcutBases some{std::nullopt, "", "C:\\R", std::nullopt};
  EXPECT_EQ(windows_shortcut_folders(some),
            (std::vector<std::string>{"C:\\R\\Microsoft\\Windows\\Start Menu\\Programs"}));
  EXPECT_EQ(windows_shortcut_name("Neon Drift"), "Neon Drift.lnk");
}

TEST(Utf16, RoundTripAndReplacement) {
  const std::vector<std::string> good = {"", "abc", "ไทย", "€", "😀 emoji", std::string("a\0b", 3)};
  for (const auto& s : good) EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s) << s;
  EXPECT_EQ(utf8_to_utf16("😀"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> bad = {
      {"\x80", fffd},                          // stray continuation
      {"\xC0\xAF", fffd + fffd},               // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},    // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"a\xE0\xB8", "a" + fffd},               // cut at the end: one replacement
      {"\xE0\xB8x", fffd + "x"},
  };
  for (const auto& c : bad) EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(c.in)), c.out);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}), fffd + "a");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D)}), fffd);
}

}  // namespace
}  // namespace tvx::platform
