#pragma once
#include <string>
#include <vector>

namespace tvx {
struct HostContext;

// The desktop shell: single-instance guard, the one GTK window with the embedded pages, the
// bridge, then the event loop. Returns the process exit code; throws when it cannot be built.
int run_gtk_shell(HostContext& host, const std::vector<std::string>& argv);

// The development/test shell: the same pages and commands over HTTP + WebSocket on loopback.
// `address` is "127.0.0.1:PORT" (port 0 picks a free one).
int run_serve_shell(HostContext& host, const std::string& address,
                    const std::vector<std::string>& argv);

}  // namespace tvx
