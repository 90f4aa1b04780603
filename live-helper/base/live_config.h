#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// The helper's local servers as `health`, READY and the snapshot report them. The overlay
// server and the game bridge fill these in when they start listening.
struct ServiceStatus {
  std::optional<uint16_t> overlay_port;
  std::optional<uint16_t> bridge_port;
  bool overlay_ok = false;
  bool bridge_ok = false;
  int64_t games = 0;  // games connected to the bridge
  std::string bridge_holder;  // while the bridge's port is taken: the program holding it, if known
};

// What the page pushed with `config`: the active preset (or null) and the ServerTap settings.
// Features that depend on it register a listener.
struct LiveConfig {
  json preset = nullptr;
  json settings = json::object();
  std::vector<std::function<void()>> listeners;
};

}  // namespace tvx::live
