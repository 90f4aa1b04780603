#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform {

// Runs a program (looked up on PATH) with an argument vector, no shell, output discarded,
// and waits for it. Returns its exit status, or nothing when it could not be started.
std::optional<int> run_tool(const std::vector<std::string>& argv);

}  // namespace tvx::platform

namespace tvx::platform {

struct BoundedRun {
  std::optional<int> exit_code;  // nothing: it could not be started, or it was stopped
  bool timed_out = false;        // stopped (killed) after `limit`
};
// Like run_tool, but a program still running after `limit` is killed.
BoundedRun run_tool_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace tvx::platform
