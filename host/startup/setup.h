#pragma once
#include <string>
#include <vector>

namespace tvx {
struct HostContext;

// The set-up step once the window exists: machine-identifier warm-up and URL scheme
// registration on their own threads, the deep link from our own arguments, the live folder.
void run_setup(HostContext& host, const std::vector<std::string>& argv);

// A second start handed us its arguments: store its deep link (if any) and tell the pages.
// Raising the window is the shell's part.
void take_second_start(HostContext& host, const std::vector<std::string>& argv);

// The window has loaded the pages (or the serve shell listens).
void run_ready(HostContext& host);

// The application is exiting.
void run_exit(HostContext& host);

}  // namespace tvx
