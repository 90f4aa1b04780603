#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace demo {

// The game bridge's port as the launcher configured it: `gameBridge.port` of the TORVEX_CONFIG
// file (the game inherits the launcher's environment), else 21213.
uint16_t bridge_port_from_env();

// One line for the player about a frame from the bridge ("gift Rose x3 · @name"), or empty
// for frames that are not worth showing (welcome, pong, unknown).
std::string describe_frame(const nlohmann::json& frame);

// Connects to the launcher's game bridge, says hello and keeps the last events it received in
// `events_file` (JSON, written atomically) and on standard output, so the whole chain from the
// stream to the game can be seen. Retries every second while the bridge is away; returns when
// `stop` is set (checked between attempts and frames).
void run_bridge_client(uint16_t port, const std::filesystem::path& events_file, const std::atomic<bool>& stop);

}  // namespace demo
