// The installed layout's stable entry point (see host/update/entry_point.h).
#include <optional>
#include <string>
#include <vector>

#include "host/update/entry_point.h"
#include "platform/known_folders.h"
#include "platform/standard_streams.h"
#include "platform/version_start.h"

int main(int argc, char** argv) {
  tvx::platform::use_parent_console();
  auto all = tvx::platform::own_arguments(argc, argv);
  std::vector<std::string> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
  // It lives in the layout's root: <root>/torvex beside <root>/current.
  auto self = tvx::platform::executable_path();
  auto layout = self ? std::optional(tvx::update::Layout{self->parent_path()}) : tvx::update::Layout::for_user();
  if (!layout) return 1;
  return tvx::update::run_entry_point(*layout, args);
}
