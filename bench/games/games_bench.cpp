// Game manager figures, one mode per run:
//   games_bench download CONFIG UPDATER PUBKEY   the install path up to the run: fetch the
//                                                release, stream to disk while hashing, verify
//   games_bench detect N                         game_local for N catalogue games per pass
//   games_bench storage FOLDER                   games_storage over one game folder
// Each prints one JSON line of figures.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
using namespace tvx;
using Clock = std::chrono::steady_clock;

namespace {

uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The real install path up to the point where the installer would run: fetch the release,
// stream the body into its private file while hashing it, verify, publish the file. The bytes
// are not a program, so the run itself fails; the "install" phase marks the end of the part
// measured.
int download(const std::string& config_file, const std::string& updater, const std::string& pubkey) {
  Config config;
  std::ifstream in(config_file);
  std::stringstream text;
  text << in.rdbuf();
  apply_config(config, json::parse(text.str()));
  HostContext host(config);
  games::GameManager manager(host);
  uint64_t events = 0;
  std::atomic<bool> verified{false};
  Clock::time_point verify_start, verified_at;
  host.events.subscribe([&](const std::string&, const json& payload) {
    std::string phase = payload.value("phase", "");
    if (phase == "download") ++events;
    if (phase == "verify") verify_start = Clock::now();
    if (phase == "install") {
      verified_at = Clock::now();
      verified = true;
    }
  });
  uint64_t before = status_kib("VmRSS:");
  auto start = Clock::now();
  games::InstallRequest request{"bench-game", "Bench Game", "BenchGame", updater, pubkey,
                                (fs::temp_directory_path() / "bench-games").string()};
  Outcome out = manager.install(request);
  uint64_t peak = status_kib("VmHWM:");
  // The published installer stays when it cannot be started: clear it for the next run.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path() / "TORVEX", ec))
    fs::remove(e.path(), ec);
  if (!verified) {
    std::cerr << "install failed before the run: " << out.error() << '\n';
    return 1;
  }
  std::cout << json{{"download_ms", ms(verify_start - start)},
                    {"verify_ms", ms(verified_at - verify_start)},
                    {"total_ms", ms(verified_at - start)},
                    {"progress_events", events},
                    {"peak_rss_bytes", peak * 1024},
                    {"rss_before_bytes", before * 1024}}
                   .dump()
            << '\n';
  return 0;
}

int detect(int n) {
  char tmpl[] = "/tmp/tvx-bench-detect-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  ::setenv("TORVEX_REGISTRY", (root / "registry").c_str(), 1);
  platform::Registry reg(root / "registry");
  json names = json::array();
  for (int i = 0; i < n; ++i) {
    std::string name = "Bench Game " + std::to_string(i);
    fs::path dir = root / "games" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "Game") << "x";
    fs::permissions(dir / "Game", fs::perms::owner_all);
    reg.write_values(platform::Hive::CurrentUser,
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name,
                     {{"DisplayVersion", {"REG_SZ", "1.0"}},
                      {"InstallLocation", {"REG_SZ", dir.string()}},
                      {"DisplayIcon", {"REG_SZ", "\"" + (dir / "Game").string() + "\",0"}},
                      {"UninstallString", {"REG_SZ", (dir / "uninstall").string()}}});
    names.push_back(name);
  }
  HostContext host(Config{});
  games::GameManager manager(host);
  std::vector<double> passes;
  std::vector<unsigned long> refreshes;
  size_t processes = platform::list_processes().size();
  for (int pass = 0; pass < 15; ++pass) {
    // Past the maximum age, like the pages' 4-second poll: each pass pays for one listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1001));
    auto before = manager.snapshot().refreshes();
    auto start = Clock::now();
    for (const auto& name : names) manager.local_info(name.get<std::string>(), std::string("Game"));
    passes.push_back(ms(Clock::now() - start));
    refreshes.push_back(manager.snapshot().refreshes() - before);
  }
  fs::remove_all(root);
  std::cout << json{{"games", n},
                    {"processes", processes},
                    {"median_pass_ms", median(passes)},
                    {"max_pass_ms", *std::max_element(passes.begin(), passes.end())},
                    {"refreshes_per_pass", *std::max_element(refreshes.begin(), refreshes.end())}}
                   .dump()
            << '\n';
  return 0;
}

int storage(const std::string& folder) {
  char tmpl[] = "/tmp/tvx-bench-storage-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  ::setenv("TORVEX_REGISTRY", (root / "registry").c_str(), 1);
  platform::Registry(root / "registry")
      .write_values(platform::Hive::CurrentUser,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Big Game",
                    {{"InstallLocation", {"REG_SZ", folder}}});
  HostContext host(Config{});
  register_games_commands(host);
  std::vector<double> runs;
  json report;
  for (int i = 0; i < 11; ++i) {
    auto start = Clock::now();
    auto r = host.commands.call("games_storage", {{"productNames", {"Big Game"}}, {"folder", nullptr}});
    runs.push_back(ms(Clock::now() - start));
    report = r.value();
  }
  fs::remove_all(root);
  std::cout << json{{"bytes", report["total"]}, {"median_ms", median(runs)}}.dump() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "download") return download(a[1], a[2], a[3]);
  if (a.size() == 2 && a[0] == "detect") return detect(std::stoi(a[1]));
  if (a.size() == 2 && a[0] == "storage") return storage(a[1]);
  std::cerr << "usage: games_bench download CONFIG UPDATER PUBKEY | detect N | storage FOLDER\n";
  return 2;
}
