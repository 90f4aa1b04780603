#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tvx::platform {

// Start at user sign-in: a desktop autostart entry named after the product that runs the
// program with the single argument --autostart.
// The state; nothing when it cannot be told.
std::optional<bool> autostart_enabled(const std::string& product);
// Switches it on (for `program`) or off; the system's error text on failure.
std::optional<std::string> set_autostart(const std::string& product, const std::filesystem::path& program,
                                         bool enabled);

}  // namespace tvx::platform
