#include "host/platform/run_tool.h"

#include "host/platform/linux/spawn.h"

namespace tvx::platform {

std::optional<int> run_tool(const std::vector<std::string>& argv) {
  linux_detail::SpawnOptions options;
  options.search_path = true;
  auto child = linux_detail::spawn_process(argv, options);
  if (child.error) return std::nullopt;
  int code = linux_detail::wait_exit(child.pid);
  if (code < 0) return std::nullopt;
  return code;
}

}  // namespace tvx::platform
