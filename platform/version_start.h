#pragma once
// Starting a launcher version from the stable entry point and watching whether it comes up.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/processes.h"

namespace tvx::platform {

// Starts the program as a child of this process (it outlives this process when this one ends
// first); its pid, or why it could not start.
std::variant<int, StartError> start_version(const StartSpec& spec);

// Waits at most `limit` for that child: its exit code (128 + signal when killed), or nothing
// while it still runs.
std::optional<int> wait_version(int pid, std::chrono::milliseconds limit);

// From now on the signals that end a program (terminate, interrupt, hang-up) sent to this
// process go on to that child.
void forward_end_signals(int pid);

// This program's arguments in UTF-8, its own name first: argv as given on Linux; on Windows
// read from the wide command line (main's argv there is in the ANSI code page, which loses
// Thai names and deep links).
std::vector<std::string> own_arguments(int argc, char** argv);

}  // namespace tvx::platform
