#pragma once
#include <optional>
#include <string>

namespace tvx::platform {

// What the machine identifier is made of. Each optional member is nothing when the system
// cannot tell; the caller substitutes its own placeholder.
struct MachineFacts {
  std::optional<std::string> machine_guid;  // the installation's own id, trimmed
  // The processor's brand string, trimmed; empty when the processor has no brand leaves,
  // nothing when no processor could be queried at all.
  std::optional<std::string> cpu_brand;
  std::optional<std::string> user_name;  // USER, else USERNAME, as it stands
  std::string platform;                  // "win32" on Windows
  std::string architecture;              // "x64" on Windows
};

// Reads the facts afresh on every call (the environment may change between calls in tests).
MachineFacts machine_facts();

}  // namespace tvx::platform
