// `torvex --serve`: the pages and the command bridge over HTTP + WebSocket on loopback, for
// browser tests and machines without a display. No window, so window operations do nothing.
#include <iostream>
#include <stdexcept>

#include "host/core/host_context.h"
#include "host/shell/instance_guard.h"
#include "host/shell/serve_server.h"
#include "host/shell/shell.h"
#include "host/startup/setup.h"

namespace tvx {

int run_serve_shell(HostContext& host, const std::string& address,
                    const std::vector<std::string>& argv) {
  auto parsed = serve::parse_address(address);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << "serve: " << *error << '\n';
    return 2;
  }
  // Watch for the stop signals first, so one that arrives during start-up still ends us cleanly.
  StopSignals stop_signals;
  // One running copy whatever the shell: a second start hands its link to us (or we to it)
  // before any socket is opened. The slot and the event hub may be used from any thread.
  auto guard = take_instance_guard(
      argv, [&host](platform::Handover h) { take_second_start(host, h.argv); });
  if (guard.handed_over) {
    std::cerr << "serve: TORVEX already runs; it took these arguments\n";
    return 0;
  }
  if (!guard.primary) {
    std::cerr << "serve: single-instance guard: " << guard.error << '\n';
    return 1;
  }
  ServeServer server(host, std::get<serve::Address>(parsed), random_token());
  std::cout << "serve: " << server.url() << std::endl;
  run_setup(host, argv);
  run_ready(host);
  stop_signals.wait();

  run_exit(host);
  server.stop();
  // Given up last: until everything above has stopped no second copy may start.
  guard.primary.reset();
  return 0;
}

}  // namespace tvx
