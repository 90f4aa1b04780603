#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace tvx {

// Name of the private folder (under the runtime folder) holding the single-instance socket.
// Both shells use it: only one copy runs, whichever shell it shows.
inline constexpr const char* kInstanceName = "com.quillon.torvex";

// Taken first by either shell, before a display or a server is opened: becomes the running
// copy, or hands `argv` and the working folder to the copy that runs (`handed_over`).
// `on_second_start` runs on the guard's own thread for each later start.
platform::SingleInstance::Result take_instance_guard(
    const std::vector<std::string>& argv, platform::SingleInstance::OnSecondStart on_second_start);

}  // namespace tvx
