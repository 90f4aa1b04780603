#include "platform/launch.h"

#include "platform/windows/spawn.h"

namespace tvx::platform {
namespace {
constexpr DWORD kGraceMs = 1000;
}  // namespace

std::optional<std::string> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::string("nothing to start");
  win::SpawnOptions options;
  options.search_path = true;
  options.no_window = false;
  options.new_group = true;
  auto child = win::spawn_process(argv[0], {argv.begin() + 1, argv.end()}, options);
  if (child.error) return argv[0] + ": " + win::error_text(child.error);
  if (WaitForSingleObject(child.process.get(), kGraceMs) == WAIT_TIMEOUT) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  if (code == 0) return std::nullopt;
  return argv[0] + " exited with status " + std::to_string(code);
}

}  // namespace tvx::platform
