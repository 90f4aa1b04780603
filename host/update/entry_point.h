#pragma once
// The stable entry point of the installed layout: the one program every registration names
// (menu entry, URL scheme, start at sign-in). It starts the current version; a version on trial
// that exits before its window shows, or cannot start at all, is rolled back here and the
// previous version started instead. A version never decides its own rollback.
#include <chrono>
#include <string>
#include <vector>

#include "host/update/layout.h"

namespace tvx::update {

struct EntryPacing {
  std::chrono::milliseconds ready_limit{std::chrono::seconds(60)};  // how long a trial may take
  std::chrono::milliseconds poll{100};
};

// Runs the entry point with the arguments after its own name; returns its exit code (on the
// usual path it does not return: the version runs in its place).
int run_entry_point(const Layout& layout, const std::vector<std::string>& args,
                    const EntryPacing& pacing = {});

}  // namespace tvx::update
