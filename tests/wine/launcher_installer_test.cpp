// The launcher's own NSIS installer: a silent per-user install into the user's programs folder
// in the layout the updater works with (the stable entry point, `current`, the version folder),
// the Start-menu entry, the torvex:// scheme and the Uninstall entry, all naming the entry
// point; the installed entry point starts the version; the silent uninstall removes all of it
// and keeps the user's data unless told to remove it too.
#include <gtest/gtest.h>

#include <fstream>

#include "host/update/layout.h"
#include "platform/autostart.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shortcuts.h"
#include "platform/url_scheme.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {
using platform::Hive;
using platform::Registry;

const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TORVEX";
const std::string kSchemeKey = "Software\\Classes\\torvex";

fs::path setup_program() { return build_path_from_env("TVX_LAUNCHER_INSTALLER"); }

std::optional<std::string> text_value(const std::string& key, const std::string& name) {
  auto values = Registry{{}}.read_key(Hive::CurrentUser, key);
  if (!values || !values->count(name)) return std::nullopt;
  return Registry::as_text(values->at(name));
}

fs::path start_menu_entry() {
  auto menu = platform::known_folders().start_menu;
  return menu ? *menu / L"TORVEX.lnk" : fs::path();
}

// The subsystem a program's header names: a windowed program opens no console window of its own.
WORD subsystem_of(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  in.read(reinterpret_cast<char*>(&dos), sizeof dos);
  in.seekg(dos.e_lfanew);
  in.read(reinterpret_cast<char*>(&nt), sizeof nt);
  return in && nt.Signature == IMAGE_NT_SIGNATURE ? nt.OptionalHeader.Subsystem : 0;
}

fs::path user_data() { return *platform::known_folders().roaming_app_data / L"com.quillon.torvex"; }

class LauncherInstaller : public ::testing::Test {
 protected:
  update::Layout layout = *update::Layout::for_user();

  void install() {
    ASSERT_TRUE(fs::is_regular_file(setup_program())) << platform::win::path_text(setup_program());
    auto run = platform::run_and_wait({setup_program(), {"/S"}, std::nullopt});
    ASSERT_FALSE(run.error) << run.error->text;
    ASSERT_EQ(run.exit_code, 0);
  }
  // The uninstaller hands its work to a copy of itself and returns at once; the program folder
  // is the last thing it removes.
  void uninstall(const std::vector<std::string>& args) {
    auto uninstaller = layout.root / L"uninstall.exe";
    ASSERT_TRUE(fs::is_regular_file(uninstaller));
    auto run = platform::run_and_wait({uninstaller, args, std::nullopt});
    ASSERT_FALSE(run.error) << run.error->text;
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_TRUE(eventually([&] { return !fs::exists(layout.root); }));
  }
  void expect_all_gone() {
    EXPECT_FALSE(Registry{{}}.read_key(Hive::CurrentUser, kUninstallKey));
    EXPECT_FALSE(Registry{{}}.read_key(Hive::CurrentUser, kSchemeKey));
    EXPECT_FALSE(fs::exists(start_menu_entry()));
    EXPECT_EQ(platform::autostart_enabled("TORVEX"), std::optional<bool>(false));
  }
};

TEST_F(LauncherInstaller, InstallsPerUserInTheUpdatersLayoutAndUninstallsAgain) {
  install();
  const std::string entry = platform::win::path_text(layout.root / L"torvex.exe");
  // %LOCALAPPDATA%\Programs\TORVEX, with the version the updater reads.
  EXPECT_EQ(layout.root, *platform::known_folders().local_app_data / L"Programs" / L"TORVEX");
  EXPECT_EQ(layout.current_version(), "1.1.0");
  EXPECT_EQ(layout.entry_point(), layout.root / L"torvex.exe");
  for (const wchar_t* file : {L"torvex.exe", L"tvx-live.exe", L"WebView2Loader.dll"})
    EXPECT_TRUE(fs::is_regular_file(layout.folder("1.1.0") / file)) << platform::win::narrow(file);
  EXPECT_TRUE(fs::is_regular_file(layout.root / L"torvex.exe"));
  // What the Start menu starts shows the window alone, without a console beside it.
  for (const fs::path& program : {layout.root / L"torvex.exe", layout.folder("1.1.0") / L"torvex.exe"})
    EXPECT_EQ(subsystem_of(program), IMAGE_SUBSYSTEM_WINDOWS_GUI) << platform::win::path_text(program);

  // Every registration names the stable entry point, as the launcher writes them itself.
  EXPECT_TRUE(fs::is_regular_file(start_menu_entry()));
  EXPECT_EQ(text_value(kSchemeKey + "\\shell\\open\\command", ""),
            platform::url_handler_command(layout.root / L"torvex.exe"));
  EXPECT_EQ(text_value(kSchemeKey, "URL Protocol"), "");
  EXPECT_EQ(text_value(kUninstallKey, "DisplayName"), "TORVEX");
  EXPECT_EQ(text_value(kUninstallKey, "DisplayVersion"), "1.1.0");
  EXPECT_EQ(text_value(kUninstallKey, "InstallLocation"), platform::win::path_text(layout.root));
  EXPECT_EQ(text_value(kUninstallKey, "DisplayIcon"), "\"" + entry + "\",0");
  EXPECT_EQ(text_value(kUninstallKey, "QuietUninstallString"),
            "\"" + platform::win::path_text(layout.root / L"uninstall.exe") + "\" /S");
  EXPECT_FALSE(Registry{{}}.read_key(Hive::LocalMachine, kUninstallKey));  // no administrator

  // The installed entry point starts the installed version.
  auto version = platform::run_and_wait({layout.root / L"torvex.exe", {"--version"}, std::nullopt});
  ASSERT_FALSE(version.error);
  EXPECT_EQ(version.exit_code, 0);

  // Start at sign-in, switched on by the launcher, goes with it; the user's data stays.
  ASSERT_FALSE(platform::set_autostart("TORVEX", layout.root / L"torvex.exe", true));
  fs::create_directories(user_data());
  std::ofstream(user_data() / L"settings.json") << "{}";
  uninstall({"/S"});
  expect_all_gone();
  EXPECT_TRUE(fs::is_regular_file(user_data() / L"settings.json"));
}

TEST_F(LauncherInstaller, RemovesTheUsersDataWhenAsked) {
  install();
  fs::create_directories(user_data() / L"live");
  std::ofstream(user_data() / L"live" / L"presets.json") << "[]";
  uninstall({"/S", "/REMOVEDATA"});
  expect_all_gone();
  EXPECT_FALSE(fs::exists(user_data()));
}

// An update's leftovers (newer versions, the marks) go with the program.
TEST_F(LauncherInstaller, UninstallRemovesWhatUpdatesLeft) {
  install();
  fs::create_directories(layout.folder("1.2.0"));
  std::ofstream(layout.folder("1.2.0") / L"torvex.exe") << "MZ";
  std::ofstream(layout.pending_mark()) << "{}";
  std::ofstream(layout.refused_mark()) << "{}";
  uninstall({"/S"});
  expect_all_gone();
}

}  // namespace
}  // namespace tvx::wine_test
