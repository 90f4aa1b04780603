#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform {

// Runs a program (looked up on PATH) with an argument vector, no shell, output discarded,
// and waits for it. Returns its exit status, or nothing when it could not be started.
std::optional<int> run_tool(const std::vector<std::string>& argv);

}  // namespace tvx::platform
