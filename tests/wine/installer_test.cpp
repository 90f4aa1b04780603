// The demo game's NSIS installer the way the launcher drives it: silent install into a /D=
// folder with spaces, its Uninstall entry read back through the registry facility, its
// shortcuts where the launcher looks for them, the game started with its token and closed
// politely, a key pressed into its window, then the silent uninstall. The installer comes from
// the Windows build (TVX_DEMO_INSTALLER).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/key_injector.h"
#include "platform/processes.h"
#include "platform/program_folders.h"
#include "platform/registry.h"
#include "platform/shortcuts.h"
#include "tests/wine/wine_support.h"

namespace tvx::wine_test {
namespace {
using nlohmann::json;
using platform::Hive;
using platform::Registry;

const std::string kProduct = "TORVEX Demo Game";
const std::string kEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kProduct;


std::string unquoted(const std::string& value) {
  if (value.empty() || value[0] != '"') return value;
  return value.substr(1, value.find('"', 1) - 1);
}

bool entry_exists() { return Registry{{}}.read_key(Hive::CurrentUser, kEntry).has_value(); }


TEST(DemoInstaller, InstallsSilentlyIntoTheFolderAndUninstallsAgain) {
  ASSERT_TRUE(fs::is_regular_file(demo_installer())) << "TVX_DEMO_INSTALLER: " << platform::win::path_text(demo_installer());
  const std::string folder = "C:\\TORVEX Games\\Demo Game";
  auto run = platform::run_and_wait({demo_installer(), {"/S", "/KX", "/D=" + folder}, std::nullopt});
  ASSERT_FALSE(run.error) << run.error->text;
  ASSERT_EQ(run.exit_code, 0);

  // The entry, as the launcher reads it.
  Registry reg{{}};
  auto values = reg.read_key(Hive::CurrentUser, kEntry);
  ASSERT_TRUE(values);
  EXPECT_FALSE(reg.read_key(Hive::LocalMachine, kEntry));
  EXPECT_EQ(Registry::as_text(values->at("DisplayVersion")), "1.0.0");
  EXPECT_EQ(Registry::as_text(values->at("InstallLocation")), folder);
  auto icon = Registry::as_text(values->at("DisplayIcon"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon, "\"" + folder + "\\TorvexDemoGame.exe\",0");
  fs::path exe = platform::win::to_path(unquoted(*icon));
  EXPECT_TRUE(fs::is_regular_file(exe));
  auto uninstaller = Registry::as_text(values->at("UninstallString"));
  ASSERT_TRUE(uninstaller);
  EXPECT_TRUE(fs::is_regular_file(platform::win::to_path(unquoted(*uninstaller))));
  EXPECT_EQ(values->at("InstalledByLauncher").data, 1);  // it saw /KX

  // Its shortcuts lie where the launcher removes them: the desktop and the Start menu's programs.
  auto folders = platform::shortcut_folders();
  ASSERT_EQ(folders.size(), 4u);
  const fs::path name = platform::win::to_path(platform::shortcut_file_name(kProduct));
  EXPECT_TRUE(fs::is_regular_file(folders[0] / name));
  EXPECT_TRUE(fs::is_regular_file(folders[2] / name));

  // Started as the launcher starts it: the token, its own folder as the working folder.
  ASSERT_FALSE(platform::start_detached({exe, {"--kx-token=abc.DEF-1_2"}, exe.parent_path()}));
  auto info_text = wait_for_file(exe.parent_path() / L"launch-info.json");
  ASSERT_TRUE(info_text);
  json info = json::parse(*info_text, nullptr, false);
  EXPECT_EQ(info["token"], "abc.DEF-1_2");
  EXPECT_EQ(info["cwd"], folder);
  int pid = info["pid"].get<int>();
  bool listed = false;
  for (const auto& p : platform::list_processes())
    listed = listed || (p.pid == pid && CompareStringOrdinal(platform::win::wide(p.exe).c_str(), -1,
                                                             exe.c_str(), -1, TRUE) == CSTR_EQUAL);
  EXPECT_TRUE(listed);

  // A key pressed while its window has the focus reaches it with its scan code.
  auto injector = platform::make_key_injector();
  fs::path keys = exe.parent_path() / L"keys.json";
  ASSERT_TRUE(eventually([&] {
    // The window takes the focus when it opens; until then the key would go elsewhere.
    HWND focus = GetForegroundWindow();
    DWORD owner = 0;
    GetWindowThreadProcessId(focus, &owner);
    return owner == static_cast<DWORD>(pid);
  }));
  ASSERT_EQ(injector->send({0x41, 0, false}, true), std::nullopt);
  ASSERT_EQ(injector->send({0x41, 0, false}, false), std::nullopt);
  ASSERT_TRUE(eventually([&] { return read_text(keys).find("\"down\":false") != std::string::npos; }));
  json pressed = json::parse(read_text(keys), nullptr, false);
  ASSERT_TRUE(pressed.is_object());
  ASSERT_GE(pressed["keys"].size(), 2u);
  EXPECT_EQ(pressed["keys"][0]["vk"], 0x41);
  EXPECT_EQ(pressed["keys"][0]["scan"], static_cast<int>(MapVirtualKeyW(0x41, MAPVK_VK_TO_VSC)));
  EXPECT_EQ(pressed["keys"][0]["down"], true);

  // The polite close request ends it.
  platform::request_close(pid);
  EXPECT_TRUE(eventually([&] { return !platform::process_running(pid); }));

  // The uninstaller hands its work to a copy of itself and returns at once: follow the entry.
  auto removed = platform::run_and_wait({platform::win::to_path(unquoted(*uninstaller)), {"/S"}, std::nullopt});
  ASSERT_FALSE(removed.error);
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_TRUE(eventually([] { return !entry_exists(); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(exe); }));
  EXPECT_FALSE(fs::exists(folders[0] / name));
  EXPECT_FALSE(fs::exists(folders[2] / name));
}

}  // namespace
}  // namespace tvx::wine_test
