/*
 * Spawns a child and blocks until it exits, folding start failure and exit code into one int.
 */
#include "tests/wine/wine_support.h"

#include "platform/windows/spawn.h"

namespace tvx::wine_test {

int run(const std::string& program, const std::vector<std::string>& args) {
  platform::win::SpawnOptions options;
  options.search_path = true;
  auto child = platform::win::spawn_process(program, args, options);
  // Checked before the wait, which needs a started child.
  if (child.error) return -1;
  return static_cast<int>(platform::win::wait_exit(child.process.get()));
}

}  // namespace tvx::wine_test
