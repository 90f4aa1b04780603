// The registry facility against the registry Windows itself keeps: what `reg add` writes is read
// back, what we write `reg query` finds, the Uninstall entries the launcher looks up, the URL
// scheme and start with Windows where Windows reads them.
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "platform/machine_facts.h"
#include "platform/registry.h"
#include "platform/url_scheme.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {
using platform::Hive;
using platform::Registry;
using platform::RegistryValue;

// Both tests that write below this key delete it whole at their end, so nothing else may be kept
// under it.
const std::string kTestKey = "Software\\TORVEX-wine-test";

TEST(WindowsRegistry, ValuesOfEveryTypeRoundTrip) {
  Registry reg{{}};
  const std::string key = kTestKey + "\\Round trip";
  // The numbers are the largest each type holds, 2^32-1 and 2^64-1, so a detour through a signed
  // or narrower type would show. Binary data travels as lower-case hex, two digits a byte:
  // "00ff10ab" is four bytes, the first of them zero. The empty name stands for the key's default
  // value.
  platform::RegistryValues values = {
      {"Text", {"REG_SZ", "ไทย \"quoted\" C:\\Games\\"}},
      {"Expand", {"REG_EXPAND_SZ", "%LOCALAPPDATA%\\TORVEX"}},
      {"Multi", {"REG_MULTI_SZ", nlohmann::json::array({"one", "สอง", "three"})}},
      {"Dword", {"REG_DWORD", 4294967295u}},
      {"Qword", {"REG_QWORD", 18446744073709551615ull}},
      {"Binary", {"REG_BINARY", "00ff10ab"}},
      {"", {"REG_SZ", "the default value"}},
  };
  ASSERT_TRUE(reg.write_values(Hive::CurrentUser, key, values));
  auto back = reg.read_key(Hive::CurrentUser, "\\" + key + "\\");  // separators normalised
  ASSERT_TRUE(back);
  for (const auto& [name, value] : values) {
    ASSERT_TRUE(back->count(name)) << name;
    // The type is compared as well as the data, since REG_SZ and REG_EXPAND_SZ both carry text.
    // %LOCALAPPDATA% has to come back as written, not expanded.
    EXPECT_EQ(back->at(name).type, value.type) << name;
    EXPECT_EQ(back->at(name).data, value.data) << name;
  }
  // Windows's own tool sees what we wrote.
  EXPECT_EQ(run("reg", {"query", "HKCU\\" + key, "/v", "Dword"}), 0);
  // Deleting the parent must take the subkey with the values along; both our own read and the reg
  // tool then have to miss it.
  EXPECT_TRUE(reg.delete_key(Hive::CurrentUser, kTestKey));
  EXPECT_FALSE(reg.read_key(Hive::CurrentUser, key));
  EXPECT_NE(run("reg", {"query", "HKCU\\" + key}), 0);
  // Without its separators this path is empty and would name the root of the hive.
  EXPECT_FALSE(reg.delete_key(Hive::CurrentUser, "\\\\"));  // never a whole hive
}

TEST(WindowsRegistry, ReadsWhatTheRegToolWrote) {
  Registry reg{{}};
  // The reg tool wants the hive in front of the path, while read_key takes it as a separate
  // argument.
  const std::string key = "HKCU\\" + kTestKey + "\\From reg";
  // Without /t the reg tool writes REG_SZ, and /f keeps it from asking before it overwrites, which
  // would leave the test waiting for an answer.
  ASSERT_EQ(run("reg", {"add", key, "/v", "Version", "/d", "2.1.0", "/f"}), 0);
  ASSERT_EQ(run("reg", {"add", key, "/v", "Size", "/t", "REG_DWORD", "/d", "1234", "/f"}), 0);
  ASSERT_EQ(run("reg", {"add", key, "/v", "Empty", "/d", "", "/f"}), 0);
  auto values = reg.read_key(Hive::CurrentUser, kTestKey + "\\From reg");
  ASSERT_TRUE(values);
  EXPECT_EQ(Registry::as_text(values->at("Version")), "2.1.0");
  EXPECT_EQ(values->at("Size").data, 1234);
  // A value that exists but is empty reads as an empty text, which is different from having no
  // value.
  EXPECT_EQ(Registry::as_text(values->at("Empty")), "");
  // A key that does not exist gives no result at all, not an empty set of values.
  EXPECT_FALSE(reg.read_key(Hive::CurrentUser, kTestKey + "\\Absent"));
  reg.delete_key(Hive::CurrentUser, kTestKey);
}

// The launcher reads an Uninstall entry from the first hive that has it: HKCU, then HKLM.
TEST(WindowsRegistry, UninstallEntriesInBothHives) {
  Registry reg{{}};
  const std::string base = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  // "Both" gets a different text in each hive, so the value read back tells which hive it came
  // from.
  ASSERT_EQ(run("reg", {"add", "HKLM\\" + base + "Only Machine", "/v", "DisplayVersion", "/d", "1.0", "/f"}), 0);
  ASSERT_EQ(run("reg", {"add", "HKLM\\" + base + "Both", "/v", "DisplayVersion", "/d", "machine", "/f"}), 0);
  ASSERT_EQ(run("reg", {"add", "HKCU\\" + base + "Both", "/v", "DisplayVersion", "/d", "user", "/f"}), 0);
  // read_key looks only in the hive it is given. Falling back from the user's hive to the
  // machine's is up to the caller.
  EXPECT_FALSE(reg.read_key(Hive::CurrentUser, base + "Only Machine"));
  auto machine = reg.read_key(Hive::LocalMachine, base + "Only Machine");
  ASSERT_TRUE(machine);
  EXPECT_EQ(Registry::as_text(machine->at("DisplayVersion")), "1.0");
  EXPECT_EQ(Registry::as_text(reg.read_key(Hive::CurrentUser, base + "Both")->at("DisplayVersion")), "user");
  EXPECT_EQ(Registry::as_text(reg.read_key(Hive::LocalMachine, base + "Both")->at("DisplayVersion")), "machine");
}

TEST(WindowsRegistry, MachineGuidIsTheInstallationsOwn) {
  auto facts = platform::machine_facts();
  ASSERT_TRUE(facts.machine_guid);
  // The expected value is read straight from the registry, so the test holds on any installation.
  auto stored = Registry{{}}.read_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography");
  ASSERT_TRUE(stored);
  EXPECT_EQ(facts.machine_guid, Registry::as_text(stored->at("MachineGuid")));
  // 32 hex digits and 4 hyphens, without braces around them.
  EXPECT_EQ(facts.machine_guid->size(), 36u);
  EXPECT_EQ(facts.platform, "win32");
  EXPECT_EQ(facts.architecture, "x64");
}

// The scheme's class under the user's classes: what HKEY_CLASSES_ROOT shows Windows's shell.
TEST(WindowsRegistry, UrlSchemeUnderTheUsersClasses) {
  const fs::path exe = probe();
  platform::register_url_scheme(exe, "torvex-wine-test", "TORVEX");
  const std::string key = "Software\\Classes\\torvex-wine-test";
  Registry reg{{}};
  auto scheme = reg.read_key(Hive::CurrentUser, key);
  ASSERT_TRUE(scheme);
  EXPECT_EQ(Registry::as_text(scheme->at("")), "URL:TORVEX");
  // Windows takes a class for a URL scheme because this value exists, even though it is empty. Its
  // presence is therefore checked apart from its text.
  ASSERT_TRUE(scheme->count("URL Protocol"));
  EXPECT_EQ(Registry::as_text(scheme->at("URL Protocol")), "");
  auto icon = reg.read_key(Hive::CurrentUser, key + "\\DefaultIcon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(Registry::as_text(icon->at("")), "\"" + probe_text() + "\",0");
  auto command = reg.read_key(Hive::CurrentUser, key + "\\shell\\open\\command");
  ASSERT_TRUE(command);
  // The shell puts the address in place of %1; the quotes around it keep it a single argument, and
  // those around the path allow for spaces.
  EXPECT_EQ(Registry::as_text(command->at("")), "\"" + probe_text() + "\" \"%1\"");
  // Windows merges the user's classes into HKEY_CLASSES_ROOT; Wine shows the machine's only, so
  // the merged view is checked only where it exists.
  HKEY merged = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"torvex-wine-test\\shell\\open\\command", 0, KEY_READ, &merged) ==
      ERROR_SUCCESS) {
    wchar_t data[1024];
    DWORD size = sizeof data, type = 0;
    // The size goes in as bytes, 2048 for the 1024 characters, and a null value name asks for the
    // key's default value.
    EXPECT_EQ(RegQueryValueExW(merged, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(platform::win::narrow(data), "\"" + probe_text() + "\" \"%1\"");
    RegCloseKey(merged);
  }
}

TEST(WindowsRegistry, StartWithWindowsUnderTheRunKey) {
  const std::string run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const fs::path exe = probe();
  // The test has to start from "off"; an entry left under this name would fail it here.
  EXPECT_EQ(platform::autostart_enabled("TORVEX wine test"), false);
  ASSERT_EQ(platform::set_autostart("TORVEX wine test", exe, true), std::nullopt);
  EXPECT_EQ(platform::autostart_enabled("TORVEX wine test"), true);
  auto run = Registry{{}}.read_key(Hive::CurrentUser, run_key);
  ASSERT_TRUE(run);
  // The path is quoted on its own, so that --autostart stays a separate argument even when the
  // path has spaces.
  EXPECT_EQ(Registry::as_text(run->at("TORVEX wine test")), "\"" + probe_text() + "\" --autostart");
  // Switched off in the Task Manager: the entry stays, but Windows does not run it.
  const std::string approved = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  // The function is named with its namespace because the local variable run hides it from here on.
  ASSERT_EQ(wine_test::run("reg", {"add", approved, "/v", "TORVEX wine test", "/t", "REG_BINARY", "/d",
                                   "030000000000000000000000", "/f"}),
            0);
  // The Run entry is still there, so autostart_enabled cannot go by that alone; it has to take the
  // StartupApproved mark into account.
  EXPECT_EQ(platform::autostart_enabled("TORVEX wine test"), false);
  // Writing the Run entry again would not be enough: switching on also has to overrule the mark
  // that was just set.
  ASSERT_EQ(platform::set_autostart("TORVEX wine test", exe, true), std::nullopt);  // on again
  EXPECT_EQ(platform::autostart_enabled("TORVEX wine test"), true);
  ASSERT_EQ(platform::set_autostart("TORVEX wine test", exe, false), std::nullopt);
  EXPECT_EQ(platform::autostart_enabled("TORVEX wine test"), false);
  // Switching off removes the value itself, while the Run key, which other programs share, has to
  // remain for this read to work.
  EXPECT_FALSE(Registry{{}}.read_key(Hive::CurrentUser, run_key)->count("TORVEX wine test"));
  EXPECT_EQ(platform::set_autostart("TORVEX wine test", exe, false), std::nullopt);  // already off
}

}  // namespace
}  // namespace tvx::wine_test
