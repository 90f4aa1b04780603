#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/outcome.h"
#include "host/games/process_snapshot.h"
#include "host/games/release_manifest.h"
#include "platform/registry.h"
#include "platform/windows_programs.h"

namespace tvx {
struct HostContext;
}

namespace tvx::games {

// The four values of a game's uninstall entry, already cleaned.
struct UninstallEntry {
  std::optional<std::string> version;
  std::optional<std::string> dir;
  std::optional<std::string> icon;
  std::optional<std::string> uninstaller;
};

// How one catalogue game stands on this machine.
struct LocalGameInfo {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> dir;
  std::optional<std::string> exe;
  std::optional<std::string> uninstaller;
  bool running = false;
  // Whether the executable runs through Wine here (see GameManager::runner_note).
  std::optional<std::string> wine;

  ordered_json to_json() const;
};

struct InstallRequest {
  std::string game_id;
  std::string product_name;
  std::optional<std::string> exe;
  std::string updater;
  std::string pubkey;
  std::optional<std::string> folder;
};

// Waits of the close and uninstall follow-ups (tests may shorten nothing: these are the rules).
struct Pacing {
  std::chrono::milliseconds poll{250};
  int polite_polls = 24;
  int forced_polls = 20;
  int uninstall_checks = 40;
};

// The game manager: detection, release manifests, installs and the actions on installed
// games. Reads the registry, the processes and the files afresh on every request.
class GameManager {
 public:
  explicit GameManager(HostContext& host);

  // Detection and games folder.
  platform::Registry registry() const;
  // How Windows programs run here (the Wine runner and its prefix on Linux).
  platform::WindowsProgramSettings windows_programs() const;
  // For the pages: nothing when a game's program runs as itself here (on Windows, or the game
  // is a Linux build), else whether it runs through the runner ("ready") or the runner cannot
  // be found ("missing").
  std::optional<std::string> runner_note(bool windows_program) const;
  std::optional<UninstallEntry> read_uninstall_entry(std::string_view product_name) const;
  LocalGameInfo local_info(std::string_view product_name, const std::optional<std::string>& exe);
  std::vector<int> processes_of(const std::string& exe, int max_age_seconds);
  std::string default_games_folder() const;
  Outcome storage(const json& product_names, const std::optional<std::string>& folder);
  Outcome pick_folder();

  // Release manifest.
  std::variant<ReleaseInfo, std::string> fetch_release(const std::string& updater);
  // The installer's size as its server announces it (nothing when it does not say).
  std::optional<uint64_t> installer_size(const std::string& url);

  // Install, then the actions on an installed game.
  Outcome install(const InstallRequest& request);
  Outcome launch(std::string_view product_name, const std::optional<std::string>& exe,
                 std::string_view token);
  Outcome close(std::string_view product_name, const std::optional<std::string>& exe);
  Outcome verify(std::string_view product_name, const std::optional<std::string>& exe,
                 const std::optional<std::string>& updater);
  Outcome uninstall(std::string_view product_name, const std::optional<std::string>& exe);
  int hide_shortcuts(std::string_view product_name);

  ProcessSnapshot& snapshot() { return snapshot_; }

 private:
  void progress(const std::string& game, const char* phase, uint64_t received, uint64_t total);
  Outcome install_claimed(const InstallRequest& request);
  // A start of a program as this platform runs it: Windows programs through the runner.
  std::variant<platform::StartSpec, std::string> program_start(platform::StartSpec spec) const;

  HostContext& host_;
  ProcessSnapshot snapshot_;
  Pacing pacing_;
  std::mutex install_mutex_;
  std::set<std::string> installing_;
};

// Reads the head of a file: whether it is a Windows program (false when it cannot be read).
bool is_windows_program(const std::filesystem::path& file);

// Registers the game commands in the host's table.
void register_games_commands(HostContext& host);

}  // namespace tvx::games

namespace tvx {
using games::register_games_commands;
}
