#pragma once
// The publisher's installers, uninstallers and games are Windows programs. On Windows they run
// as themselves; on Linux through Wine (or another runner the user names), in one prefix per
// user that is made on first use. Everything here is a pass-through on Windows.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/processes.h"
#include "platform/registry.h"

namespace tvx::platform {

struct WindowsProgramSettings {
  std::string runner = "wine";    // a command name looked up on PATH, or a full path
  std::filesystem::path prefix;   // the runner's prefix (Wine's WINEPREFIX)
};

// The release manifest's platform members this platform installs games from, best first.
std::vector<std::string> game_installer_platforms();

// Whether this platform runs Windows programs through a runner at all.
bool windows_programs_need_runner();

struct RunnerProblem {
  enum Kind { Missing, PrefixFailed } kind = Missing;
  std::string detail;  // the runner's name, or what went wrong making the prefix
};

// Makes the prefix when it does not exist yet (minutes at worst: call it off the main thread);
// `on_create` is called once before a new prefix is made, so the caller can say so.
std::optional<RunnerProblem> ensure_runner_prefix(const WindowsProgramSettings& settings,
                                                  const std::function<void()>& on_create);

// How to start a Windows program on this platform: the same start on Windows; on Linux the
// runner with the program as its first argument, in the prefix, with Wine's own menu and
// desktop entries turned off. A missing runner is the problem.
std::variant<StartSpec, RunnerProblem> windows_program_start(const WindowsProgramSettings& settings,
                                                             StartSpec spec);

// Waits until what a run left in the prefix (its registry above all) is on disk, for at most
// the given time. Nothing to wait for on Windows.
void settle_runner_prefix(const WindowsProgramSettings& settings, std::chrono::milliseconds limit);

// A path of this machine in the form Windows programs in the prefix see it ("Z:\home\..."), or
// nothing when no drive of the prefix reaches it or it holds characters Windows cannot take.
// On Windows the path itself.
std::optional<std::string> windows_path_of(const WindowsProgramSettings& settings,
                                           const std::filesystem::path& native);
// A Windows path from the prefix ("C:\...", "Z:\...") as a path of this machine, or nothing.
// On Windows the path itself.
std::optional<std::string> native_path_of(const WindowsProgramSettings& settings,
                                          std::string_view windows_path);

// A registry key as the prefix's own registry holds it (read-only, from its files), or nothing.
// On Windows always nothing: the registry layer already read the real one.
std::optional<RegistryValues> read_runner_registry_key(const WindowsProgramSettings& settings,
                                                       Hive hive, std::string_view key_path);

// Menu and desktop entries the runner made for a program of this name (Wine turns a Windows
// installer's shortcuts into desktop entries), found to be removed. Empty on Windows.
std::vector<std::filesystem::path> runner_made_shortcuts(std::string_view product_name);

}  // namespace tvx::platform
