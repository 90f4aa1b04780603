// Game manager figures, one mode per run:
//   games_bench download CONFIG UPDATER PUBKEY   fetch the release, download and verify in memory
//   games_bench detect N                         game_local for N catalogue games per pass
//   games_bench storage FOLDER                   games_storage over one game folder
// Each prints one JSON line of figures.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/installer_signature.h"
#include "host/net/http_client.h"
#include "host/platform/registry.h"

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

int download(const std::string& config_file, const std::string& updater, const std::string& pubkey) {
  Config config;
  std::ifstream in(config_file);
  std::stringstream text;
  text << in.rdbuf();
  apply_config(config, json::parse(text.str()));
  HostContext host(config);
  games::GameManager manager(host);
  uint64_t before = status_kib("VmRSS:");
  auto start = Clock::now();
  auto fetched = manager.fetch_release(updater);
  if (auto* failure = std::get_if<std::string>(&fetched)) {
    std::cerr << *failure << '\n';
    return 1;
  }
  const auto& release = std::get<games::ReleaseInfo>(fetched);
  // The same request the install makes: one reservation from the announced length.
  HttpRequest get;
  get.url = release.url;
  get.total_timeout = std::chrono::milliseconds(0);
  get.max_reserve = 2147483648ULL;
  get.receive_buffer = 512 * 1024;
  uint64_t events = 0;
  get.on_progress = [&](uint64_t, std::optional<uint64_t>) {
    ++events;
    return true;
  };
  HttpResult result = HttpClient::shared(config).send(get);
  auto downloaded = Clock::now();
  if (!result.ok() || result.status != 200) {
    std::cerr << "download failed: " << result.status << " " << result.error_text << '\n';
    return 1;
  }
  auto bad = games::verify_installer(result.body, pubkey, release.signature);
  auto done = Clock::now();
  uint64_t peak = status_kib("VmHWM:");
  std::cout << json{{"bytes", result.body.size()},
                    {"download_ms", ms(downloaded - start)},
                    {"verify_ms", ms(done - downloaded)},
                    {"total_ms", ms(done - start)},
                    {"verified", !bad},
                    {"peak_rss_bytes", peak * 1024},
                    {"rss_before_bytes", before * 1024}}
                   .dump()
            << '\n';
  return bad ? 1 : 0;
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
