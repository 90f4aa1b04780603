#pragma once
#include <string>

namespace tvx {
struct Config;

// The settings the pages need from the host (the API origin their media checks trust, and
// Discord's CDN), as the JSON object literal that replaces the placeholder
// `/*TVX_PAGE_CONFIG*/{}` in a bridge script.
std::string with_page_config(std::string bridge_script, const Config& config);

}  // namespace tvx
