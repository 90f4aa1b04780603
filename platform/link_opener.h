#pragma once
#include <optional>
#include <string>

namespace tvx::platform {

// Opens a web link through the configured opener: "system" hands it to the desktop's default
// browser; "record:<file>" appends the URL as one line to <file> (for tests and headless runs).
// Returns the error text on failure; never waits for the browser.
std::optional<std::string> open_link(const std::string& opener, const std::string& url);

}  // namespace tvx::platform
