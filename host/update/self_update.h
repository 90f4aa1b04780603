#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/outcome.h"

namespace tvx {
struct HostContext;
}

namespace tvx::update {

// What the update commands work with; tests replace the parts that end or start programs.
struct UpdateEnvironment {
  std::optional<std::filesystem::path> root;  // the installed layout; nothing = the user's
  std::string running_version;                // the build's own version when empty
  std::string platform_key;                   // the update document's platform member
  std::chrono::milliseconds settle{800};      // after stopping the helper, before installing
  uint64_t max_package_bytes = 1ull << 30;
  std::chrono::seconds stall_limit{60};       // no byte for this long ends the download
  // Ends this program and starts `program` (the new version's entry point). The default asks
  // the shell to close and lets main() start it once the single-instance lock is free.
  std::function<void(const std::filesystem::path& program)> restart;
};

UpdateEnvironment default_environment();

// `launcher_update_check`: the offer {version, current, notes}, null, or the error text.
Outcome check_for_update(HostContext& host, const UpdateEnvironment& env);
// `launcher_update_install`: null when nothing is offered; otherwise downloads, verifies,
// unpacks, switches and restarts, or rejects with the user's text.
Outcome install_update(HostContext& host, const UpdateEnvironment& env);

void register_update_commands(HostContext& host);
void register_update_commands(HostContext& host, UpdateEnvironment env);

}  // namespace tvx::update
