#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live::overlays {

inline constexpr uint16_t kDefaultOverlayPort = 8687;

// The overlay server's settings from the launcher config file (TORVEX_CONFIG), object
// "overlays": {"port": 8687 (0 = any free port), "pagesDir": "<folder>"}. Without a pagesDir
// the pages are the "overlays" folder beside the tvx-live executable (the build copies them
// there; the installed layout ships them the same way).
struct OverlaySettings {
  uint16_t port = kDefaultOverlayPort;
  std::filesystem::path pages_dir;  // empty = beside the executable
  // Where the pages may load stream pictures from: TikTok's picture hosts, the launcher's
  // `tiktokImageHosts` (patterns as a content-security policy writes them).
  std::vector<std::string> picture_hosts;
};

// Members with a wrong type or out of range keep their defaults and are named in `warnings`.
OverlaySettings overlay_settings_from(const json& config_file, std::vector<std::string>* warnings = nullptr);

}  // namespace tvx::live::overlays
