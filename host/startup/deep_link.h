#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx {

// Finds the first usable torvex://open?game=<id> link among a process's arguments
// (the first argument, the program path, is skipped). Returns {action, game} or nothing.
std::optional<json> parse_deep_link(const std::vector<std::string>& argv);

}  // namespace tvx
