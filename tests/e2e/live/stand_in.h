#pragma once
// Talking to the stand-in helper (fake_live_helper) from a test: its stdin log and its
// control FIFO in the live data folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tvx::test {

// Polls `done` until it holds; false at the deadline (which only bounds a hang).
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(30000));

// Everything the stand-in with this pid read on its standard input so far.
std::string stand_in_input(const std::filesystem::path& live_dir, uint32_t pid);
// Waits until it has read `line`.
bool stand_in_received(const std::filesystem::path& live_dir, uint32_t pid, const std::string& line);
// Hands it one action (see fake_live_helper.cpp); false when its FIFO never appeared.
bool tell_stand_in(const std::filesystem::path& live_dir, uint32_t pid, const std::string& action);

}  // namespace tvx::test
