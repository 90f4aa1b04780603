#include "platform/run_tool.h"

#include "platform/windows/spawn.h"

namespace tvx::platform {

std::optional<int> run_tool(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  win::SpawnOptions options;
  options.search_path = true;
  auto child = win::spawn_process(argv[0], {argv.begin() + 1, argv.end()}, options);
  if (child.error) return std::nullopt;
  return static_cast<int>(win::wait_exit(child.process.get()));
}

BoundedRun run_tool_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return {};
  win::SpawnOptions options;
  options.search_path = true;
  auto child = win::spawn_process(argv[0], {argv.begin() + 1, argv.end()}, options);
  if (child.error) return {};
  auto ms = limit.count() < 0 ? 0 : limit.count() > 0x7FFFFFFF ? 0x7FFFFFFF : limit.count();
  if (WaitForSingleObject(child.process.get(), static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
    TerminateProcess(child.process.get(), 1);
    WaitForSingleObject(child.process.get(), INFINITE);
    return {std::nullopt, true};
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return {};
  return {static_cast<int>(code), false};
}

}  // namespace tvx::platform
