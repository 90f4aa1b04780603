// One self-update install (download + verify + unpack + switch) against a running devserver:
//   update_bench LAUNCHER_CONFIG.json LAYOUT_ROOT
// The layout must hold an installed 1.1.0; the new version is not started. Prints
// {"ms": wall time, "peak_rss_mib": the process's peak resident memory}.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/core/host_context.h"
#include "host/update/self_update.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: update_bench LAUNCHER_CONFIG.json LAYOUT_ROOT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  tvx::Config config;
  tvx::apply_config(config, tvx::json::parse(text.str()));
  tvx::HostContext host(config);
  tvx::update::UpdateEnvironment env;
  env.root = argv[2];
  env.running_version = "1.1.0";
  env.platform_key = "linux-x86_64";
  env.settle = std::chrono::milliseconds(0);  // the helper wait is not the work measured
  env.restart = [](const std::filesystem::path&) {};
  tvx::update::register_update_commands(host, env);
  auto start = std::chrono::steady_clock::now();
  auto result = host.commands.call("launcher_update_install", tvx::json::object());
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result.is_ok()) {
    std::cerr << "install failed: " << result.error() << '\n';
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << tvx::json{{"ms", ms}, {"peak_rss_mib", static_cast<double>(usage.ru_maxrss) / 1024.0}}.dump()
            << std::endl;
  host.pools.stop();
  return 0;
}
