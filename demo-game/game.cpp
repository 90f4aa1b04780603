// torvex-demo-game: a stand-in game. Records the launch token it was given and the folder it
// runs in (launch-info.json beside itself), then runs until asked to close. With a file named
// "ignore-close" beside it, it ignores the polite close request and must be ended by force.
// While it runs it listens to the launcher's game bridge and shows the last stream events it
// received (bridge-events.json beside itself, and one line each on standard output).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <thread>

#include "demo-game/bridge_client.h"

namespace fs = std::filesystem;

namespace {
volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path dir = self.parent_path();
  nlohmann::json info{{"token", nullptr}, {"cwd", fs::current_path(ec).string()}, {"pid", getpid()}};
  const std::string prefix = "--kx-token=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) info["token"] = a.substr(prefix.size());
  }
  if (fs::exists(dir / "ignore-close", ec))
    signal(SIGTERM, SIG_IGN);
  else
    signal(SIGTERM, on_term);
  fs::path temp = dir / ("launch-info.json.tmp" + std::to_string(getpid()));
  {
    std::ofstream out(temp, std::ios::trunc);
    out << info.dump() << '\n';
  }
  fs::rename(temp, dir / "launch-info.json", ec);
  static std::atomic<bool> leaving{false};
  // The close request must reach this thread's pause(): the bridge thread never takes SIGTERM.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &previous);
  std::thread(demo::run_bridge_client, demo::bridge_port_from_env(), dir / "bridge-events.json",
              std::cref(leaving))
      .detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  while (!stop) pause();
  leaving = true;
  // The bridge thread may sit in a blocking read; nothing of it needs tearing down.
  _exit(0);
}
