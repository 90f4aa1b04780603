// Windows programs on Windows: they run as themselves, in the real registry and file system.
#include "platform/windows_programs.h"

#include "platform/windows/win.h"

namespace tvx::platform {

// Installs draw on a single manifest member here, so there is no order of preference to keep.
std::vector<std::string> game_installer_platforms() { return {"windows-x86_64"}; }

bool windows_programs_need_runner() { return false; }

// on_create is not called, since no prefix is ever made, and an empty result means there is no
// problem.
std::optional<RunnerProblem> ensure_runner_prefix(const WindowsProgramSettings&,
                                                  const std::function<void()>&) {
  return std::nullopt;
}

// The start comes back unchanged; the RunnerProblem alternative is never returned here.
std::variant<StartSpec, RunnerProblem> windows_program_start(const WindowsProgramSettings&,
                                                             StartSpec spec) {
  return spec;
}

void settle_runner_prefix(const WindowsProgramSettings&, std::chrono::milliseconds) {}

std::optional<std::string> windows_path_of(const WindowsProgramSettings&,
                                           const std::filesystem::path& native) {
  return win::path_text(native);
}

// The text is neither checked nor normalised, so even an empty path comes back as a value.
std::optional<std::string> native_path_of(const WindowsProgramSettings&,
                                          std::string_view windows_path) {
  return std::string(windows_path);
}

// Nothing here means "no runner registry", not that the key is missing from the real one.
std::optional<RegistryValues> read_runner_registry_key(const WindowsProgramSettings&, Hive,
                                                       std::string_view) {
  return std::nullopt;
}

std::vector<std::filesystem::path> runner_made_shortcuts(std::string_view) { return {}; }

}  // namespace tvx::platform
