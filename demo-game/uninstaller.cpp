// The demo game's uninstaller. Run with /S it starts a detached copy of itself and exits 0 at
// once; the copy removes the game's files, shortcuts and uninstall entry about a second later
// (as installers that must delete their own program do).
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "demo-game/payload.h"
#include "core/config.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

extern char** environ;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path dir = self.parent_path();
  if (argc >= 3 && std::string(argv[1]) == "--finish") {
    dir = argv[2];
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto text = demo::read_all((dir / "uninstall.json").string());
    auto info = nlohmann::json::parse(text.value_or(""), nullptr, false);
    if (!info.is_object()) return 1;
    std::string product = info.value("productName", "");
    std::string registered = info.value("registeredAs", product);
    auto folders = tvx::platform::known_folders();
    for (const auto& f : {folders.desktop, folders.start_menu})
      if (f && !product.empty()) fs::remove(*f / (product + ".desktop"), ec);
    fs::remove_all(dir, ec);
    tvx::platform::Registry registry(
        tvx::platform::Registry::default_root(tvx::load_config().registry_root));
    registry.delete_key(tvx::platform::Hive::CurrentUser,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + registered);
    return 0;
  }
  bool silent = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "/S") silent = true;
  if (!silent) {
    std::cerr << "usage: uninstall /S\n";
    return 1;
  }
  std::string program = self.string();
  std::string dir_text = dir.string();
  std::string finish = "--finish";
  char* args[] = {program.data(), finish.data(), dir_text.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, args, environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? 0 : 1;
}
