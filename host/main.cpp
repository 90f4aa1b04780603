#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "core/app_identity.h"
#include "core/config.h"
#include "host/core/host_context.h"
#include "host/shell/shell.h"
#include "host/update/start_check.h"
#include "platform/standard_streams.h"
#include "platform/version_start.h"

namespace {

void print_help() {
  std::cout << "TORVEX " << tvx::app::kVersion << " — game launcher\n\n"
            << "Usage: torvex [torvex://open?game=ID] [--autostart]\n"
            << "       torvex --version\n"
            << "       torvex --serve [127.0.0.1:PORT]\n\n"
            << "  --autostart   started at sign-in by the desktop session\n"
            << "  --serve       development and test mode: serve the pages and the command\n"
            << "                bridge over HTTP and WebSocket on loopback instead of opening\n"
            << "                a window; prints a URL with a one-time access token\n"
            << "\nEnvironment: TORVEX_CONFIG names a JSON file overriding the built-in settings.\n";
}

}  // namespace

int main(int argc, char** argv) {
  tvx::platform::use_parent_console();
  std::vector<std::string> args = tvx::platform::own_arguments(argc, argv);
  bool serve = false;
  std::string address = "127.0.0.1:0";
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      print_help();
      return 0;
    }
    if (args[i] == "--version") {
      std::cout << tvx::app::kVersion << '\n';
      return 0;
    }
    if (args[i] == "--serve") {
      serve = true;
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 &&
          args[i + 1].rfind("torvex:", 0) != 0)
        address = args[++i];
    }
  }
  // A version switched in by an update is on trial until its window shows; a failed trial goes
  // back to the previous version here, before anything else runs.
  if (auto code = tvx::update::settle_at_start(args)) return *code;
  try {
    tvx::HostContext host(tvx::load_config());
    for (const auto& a : args)
      if (a == "--autostart") host.started_by_autostart = true;
    tvx::register_all_commands(host);
    int code = serve ? tvx::run_serve_shell(host, address, args) : tvx::run_gtk_shell(host, args);
    tvx::update::run_pending_restart();
    return code;
  } catch (const std::exception& e) {
    std::cerr << "error while running TORVEX: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "error while running TORVEX\n";
  }
  return 1;
}
