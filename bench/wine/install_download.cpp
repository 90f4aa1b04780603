// The Windows build's install path up to the run, for bench/wine/run: fetch the release, stream
// the body into its private file while hashing it, verify, publish the file (the bytes are not a
// program, so the run itself fails; the "install" phase marks the end of what is measured).
//   wine_install_download.exe CONFIG UPDATER PUBKEY   prints one JSON line of figures
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"

namespace fs = std::filesystem;
using namespace tvx;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

uint64_t peak_working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: wine_install_download CONFIG UPDATER PUBKEY\n";
    return 2;
  }
  Config config;
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  apply_config(config, json::parse(text.str()));
  HostContext host(config);
  games::GameManager manager(host);
  std::atomic<bool> verified{false};
  Clock::time_point verify_start, verified_at;
  host.events.subscribe([&](const std::string&, const json& payload) {
    std::string phase = payload.value("phase", "");
    if (phase == "verify") verify_start = Clock::now();
    if (phase == "install") {
      verified_at = Clock::now();
      verified = true;
    }
  });
  auto start = Clock::now();
  games::InstallRequest request{"bench-game", "Bench Game", "BenchGame", argv[2], argv[3],
                                (fs::temp_directory_path() / "bench-games").string()};
  Outcome out = manager.install(request);
  uint64_t peak = peak_working_set();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path() / "TORVEX", ec)) fs::remove(e.path(), ec);
  if (!verified) {
    std::cerr << "install failed before the run: " << out.error() << '\n';
    return 1;
  }
  std::cout << json{{"download_ms", ms(verify_start - start)},
                    {"verify_ms", ms(verified_at - verify_start)},
                    {"total_ms", ms(verified_at - start)},
                    {"peak_working_set_bytes", peak}}
                   .dump()
            << '\n';
  return 0;
}
