#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

// The game bridge's port as the launcher configured it: `gameBridge.port` of the TORVEX_CONFIG
// file (the game inherits the launcher's environment), else 21213.
uint16_t bridge_port_from_env();

// One line for the player about a frame from the bridge ("gift Rose x3 · @name"), or empty
// for frames that are not worth showing (welcome, pong, unknown).
std::string describe_frame(const nlohmann::json& frame);

// What the player sees of the bridge: "bridge: connected" or "bridge: not connected", then up to
// `max_events` lines about the last events in `events_file`, newest first. Empty when the file
// is missing or unreadable.
std::vector<std::string> bridge_summary(const std::filesystem::path& events_file, std::size_t max_events);

// Writes `doc` (one line) into `file` through a temporary file beside it, so readers never see
// half a document.
void write_atomically(const std::filesystem::path& file, const nlohmann::json& doc);

// Connects to the launcher's game bridge, says hello and keeps the last events it received in
// `events_file` (JSON, written atomically) and on standard output, so the whole chain from the
// stream to the game can be seen. Retries every second while the bridge is away; returns when
// `stop` is set (checked between attempts and frames).
void run_bridge_client(uint16_t port, const std::filesystem::path& events_file, const std::atomic<bool>& stop);

}  // namespace demo
