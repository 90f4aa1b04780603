#pragma once
#include <filesystem>
#include <string>

namespace tvx::platform {

// Registers `scheme://` links for the current user so that the desktop starts `exe` with the
// clicked link as its argument. Failures are silent: the launcher works without the scheme.
void register_url_scheme(const std::filesystem::path& exe, const std::string& scheme,
                         const std::string& product_name);

// The command line the desktop runs for a link: the quoted executable, then "%1" quoted
// (Linux desktop files use %u in its place).
std::string url_handler_command(const std::filesystem::path& exe);

}  // namespace tvx::platform
