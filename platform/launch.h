#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform {

// Starts a program (looked up on PATH) with an argument vector, no shell, standard streams on
// /dev/null, and does not wait for it to finish. A program that exits with a failure status
// within a short grace period counts as failed too (desktop openers report "no handler" that
// way). Returns the error text on failure.
std::optional<std::string> launch_detached(const std::vector<std::string>& argv);

}  // namespace tvx::platform
