// Windows programs through Wine: reading a prefix's registry files, its drive links and
// processes, and telling a Windows program from a Linux one. Pure parts only.
#include <gtest/gtest.h>

#include <string>

#include "host/games/game_rules.h"
#include "platform/linux/wine_paths.h"
#include "platform/linux/wine_registry.h"
#include "platform/windows_programs.h"

namespace tvx {
namespace {
using platform::linux_detail::DriveLink;
using platform::linux_detail::find_wine_key;

// As Wine writes user.reg: escaped backslashes, UTF-16 units as \x, typed values, long hex data
// over continuation lines.
const char* kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon Drift 2] 1799026020
"DisplayVersion"="9.9.9"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon Drift] 1799026020
#time=1dd9beab268316c
"DisplayVersion"="1.2.0"
"DisplayName"="Neon \"Drift\" \\ \x0e40\x0e01\x0e21"
"InstallLocation"="Z:\\home\\u\\Games\\Neon Drift"
"DisplayIcon"="\"Z:\\home\\u\\Games\\Neon Drift\\NeonDrift.exe\",0"
"Path"=str(2):"%ProgramFiles%\\Neon"
"Tags"=str(7):"a\0\xe01\0"
"EstimatedSize"=dword:0000000a
"Big"=hex(b):00,01,00,00,00,00,00,00
"Blob"=hex:01,02,\
  0a,ff
"Expanded"=hex(2):41,00,42,00,00,00
"Broken"=dword:xyz
@="default"

[Software\\Other] 1799026020
"DisplayVersion"="no"
)";

TEST(WineRegistry, ValuesOfOneKeyInTheLayersModel) {
  auto v = find_wine_key(kUserReg, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon Drift");
  ASSERT_TRUE(v);
  auto text = [&](const char* name) { return v->at(name).data; };
  EXPECT_EQ(text("DisplayVersion"), "1.2.0");  // not the "Neon Drift 2" before it
  EXPECT_EQ(text("DisplayName"), "Neon \"Drift\" \\ เกม");
  EXPECT_EQ(text("InstallLocation"), "Z:\\home\\u\\Games\\Neon Drift");
  EXPECT_EQ(text("DisplayIcon"), "\"Z:\\home\\u\\Games\\Neon Drift\\NeonDrift.exe\",0");
  EXPECT_EQ(v->at("Path").type, "REG_EXPAND_SZ");
  EXPECT_EQ(text("Path"), "%ProgramFiles%\\Neon");
  EXPECT_EQ(v->at("Tags").type, "REG_MULTI_SZ");
  EXPECT_EQ(text("Tags"), nlohmann::json({"a", "ก"}));
  EXPECT_EQ(v->at("EstimatedSize").type, "REG_DWORD");
  EXPECT_EQ(text("EstimatedSize"), 10);
  EXPECT_EQ(v->at("Big").type, "REG_QWORD");
  EXPECT_EQ(text("Big"), 256);
  EXPECT_EQ(v->at("Blob").type, "REG_BINARY");
  EXPECT_EQ(text("Blob"), "01020aff");
  EXPECT_EQ(v->at("Expanded").type, "REG_EXPAND_SZ");
  EXPECT_EQ(text("Expanded"), "AB");
  EXPECT_EQ(text(""), "default");
  EXPECT_FALSE(v->count("Broken"));   // an unreadable line is skipped, the rest is kept
  EXPECT_FALSE(v->count("Other"));
}

TEST(WineRegistry, KeyLookup) {
  struct Case {
    const char* text;
    const char* key;
    bool found;
  } cases[] = {
      {kUserReg, "software\\MICROSOFT\\windows\\CurrentVersion\\Uninstall\\neon drift", true},
      {kUserReg, "\\Software\\Other\\", true},
      {kUserReg, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon", false},
      {kUserReg, "Software", false},
      {"", "Software\\Other", false},
      {"[Software\\\\Other", "Software\\Other", false},               // header cut off
      {"[Software\\\\Other] 1\r\n\"A\"=\"b\"\r\n", "Software\\Other", true},  // CRLF
  };
  for (const auto& c : cases) EXPECT_EQ(find_wine_key(c.text, c.key).has_value(), c.found) << c.key;
}

TEST(WineRegistry, CutOffFileYieldsWhatItHolds) {
  std::string text(kUserReg);
  text.resize(text.find("\"DisplayIcon\"") + 20);  // cut inside a value
  auto v = find_wine_key(text, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Neon Drift");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at("InstallLocation").data, "Z:\\home\\u\\Games\\Neon Drift");
  EXPECT_FALSE(v->count("DisplayIcon"));
}

TEST(WineRegistry, StringEscapes) {
  struct Case {
    const char* line;
    const char* text;  // nullptr: not a whole string
  } cases[] = {
      {R"(plain")", "plain"},
      {R"(a\\b\"c")", "a\\b\"c"},
      {R"(tab\tnl\n")", "tab\tnl\n"},
      {R"(\x0e01\x0e02")", "กข"},
      {R"(\xe01x")", "กx"},                       // short form ends at a non-digit
      {R"(\xd83d\xde00")", "\xF0\x9F\x98\x80"},   // a surrogate pair
      {R"(\xd83dz")", "\xEF\xBF\xBDz"},           // a lone surrogate
      {R"(\101")", "A"},                          // octal
      {R"(no end)", nullptr},
      {R"(dangling\)", nullptr},
  };
  for (const auto& c : cases) {
    auto s = platform::linux_detail::read_wine_string(c.line, 0, '"');
    if (!c.text) {
      EXPECT_FALSE(s) << c.line;
    } else {
      ASSERT_TRUE(s) << c.line;
      EXPECT_EQ(s->text, c.text) << c.line;
    }
  }
}

const std::vector<DriveLink> kDrives = {{'c', "/home/u/.wine/drive_c"}, {'z', "/"}};

TEST(WinePaths, WindowsToNative) {
  struct Case {
    const char* windows;
    const char* native;  // nullptr: none
  } cases[] = {
      {"Z:\\home\\u\\Games\\Neon Drift", "/home/u/Games/Neon Drift"},
      {"z:/home/u//x\\", "/home/u/x"},
      {"C:\\Program Files\\Neon\\a.exe", "/home/u/.wine/drive_c/Program Files/Neon/a.exe"},
      {"C:", "/home/u/.wine/drive_c"},
      {"Z:\\..\\..\\etc", "/etc"},
      {"D:\\x", nullptr},            // no such drive
      {"\\\\server\\share", nullptr},
      {"relative\\x", nullptr},
      {"C:x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = platform::linux_detail::native_from_windows(kDrives, c.windows);
    if (c.native)
      EXPECT_EQ(got, std::optional<std::string>(c.native)) << c.windows;
    else
      EXPECT_FALSE(got) << c.windows;
  }
}

TEST(WinePaths, NativeToWindowsTakesTheClosestDrive) {
  struct Case {
    const char* native;
    const char* windows;
  } cases[] = {
      {"/home/u/Games/Neon Drift", "Z:\\home\\u\\Games\\Neon Drift"},
      {"/home/u/.wine/drive_c/Games", "C:\\Games"},
      {"/home/u/.wine/drive_c", "C:\\"},
      {"/", "Z:\\"},
      {"/home/u/./a/../b/", "Z:\\home\\u\\b"},
      {"/home/u/a:b", nullptr},   // characters Windows cannot take in a name
      {"/home/u/a\\b", nullptr},
      {"/home/u/what?", nullptr},
      {"/home/u/dot.", nullptr},
      {"relative", nullptr},
  };
  for (const auto& c : cases) {
    auto got = platform::linux_detail::windows_from_native(kDrives, c.native);
    if (c.windows)
      EXPECT_EQ(got, std::optional<std::string>(c.windows)) << c.native;
    else
      EXPECT_FALSE(got) << c.native;
  }
  EXPECT_FALSE(platform::linux_detail::windows_from_native({{'c', "/x"}}, "/home"));
}

TEST(WinePaths, DriveLinkTargets) {
  using platform::linux_detail::resolve_drive_target;
  EXPECT_EQ(resolve_drive_target("/p/dosdevices", "../drive_c"), "/p/drive_c");
  EXPECT_EQ(resolve_drive_target("/p/dosdevices", "/"), "/");
  EXPECT_EQ(resolve_drive_target("/p/dosdevices", "/mnt/games/"), "/mnt/games");
}

TEST(WineProcesses, ProgramFromFirstArgument) {
  using platform::linux_detail::is_wine_loader;
  using platform::linux_detail::wine_process_program;
  EXPECT_TRUE(is_wine_loader("/usr/lib/wine/wine64"));
  EXPECT_TRUE(is_wine_loader("/opt/wine/bin/wine64-preloader"));
  EXPECT_FALSE(is_wine_loader("/usr/bin/winecfg"));
  EXPECT_FALSE(is_wine_loader("/home/u/Games/wine64x"));
  EXPECT_EQ(wine_process_program("Z:\\home\\u\\G\\game.exe", kDrives), "/home/u/G/game.exe");
  EXPECT_EQ(wine_process_program("/home/u/G/./game.exe", kDrives), "/home/u/G/game.exe");
  EXPECT_FALSE(wine_process_program("ping", kDrives));
}

TEST(WindowsPrograms, ToldFromTheirHeader) {
  std::string pe(0x100, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = static_cast<char>(0x80);
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  EXPECT_TRUE(games::looks_like_windows_program(pe));
  std::string dos_only = pe;
  dos_only[0x80] = 'X';
  EXPECT_FALSE(games::looks_like_windows_program(dos_only));
  std::string far = pe;
  far[0x3C] = static_cast<char>(0xFE);  // the PE header offset runs past what was read
  EXPECT_FALSE(games::looks_like_windows_program(far));
  EXPECT_FALSE(games::looks_like_windows_program("\x7f" "ELF"));
  EXPECT_FALSE(games::looks_like_windows_program("MZ"));

  EXPECT_TRUE(games::names_windows_program("https://x/r/1.0/Setup.EXE?sig=1"));
  EXPECT_FALSE(games::names_windows_program("https://x/r/1.0/Setup?f=a.exe"));
  EXPECT_FALSE(games::names_windows_program("https://x/r/1.0/Setup"));
}

}  // namespace
}  // namespace tvx
