// torvex-demo-game: a stand-in game. Records the launch token it was given and the folder it
// runs in (launch-info.json beside itself), then runs until asked to close. With a file named
// "ignore-close" beside it, it ignores the polite close request and must be ended by force.
// While it runs it listens to the launcher's game bridge and shows the last stream events it
// received (bridge-events.json beside itself, and one line each on standard output). On an X
// display it also shows a window titled with the product's name that records the keys it
// receives (keys.json, see game_window_x11.cpp); its close button ends the game as the close
// request does. Without a display it runs headless.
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
#include "demo-game/game_window.h"

namespace fs = std::filesystem;

namespace {
volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

// The product's name as the installer recorded it beside the game, else the file's name.
std::string product_name(const fs::path& dir, const fs::path& self) {
  std::ifstream in(dir / "uninstall.json");
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_object() && doc.contains("productName") && doc["productName"].is_string()) {
    auto name = doc["productName"].get<std::string>();
    if (!name.empty() && name.size() <= 256) return name;
  }
  return self.filename().string();
}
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
  const bool ignore_close = fs::exists(dir / "ignore-close", ec);
  if (ignore_close)
    signal(SIGTERM, SIG_IGN);
  else
    signal(SIGTERM, on_term);
  demo::write_atomically(dir / "launch-info.json", info);
  static std::atomic<bool> leaving{false};
  // The close request must reach this thread's waits: the bridge thread never takes SIGTERM, and
  // this one only while it waits (so a request between two checks of `stop` is not lost).
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &previous);
  std::thread(demo::run_bridge_client, demo::bridge_port_from_env(), dir / "bridge-events.json",
              std::cref(leaving))
      .detach();
  sigdelset(&previous, SIGTERM);
  if (demo::run_game_window(dir, product_name(dir, self), ignore_close, stop, previous) !=
      demo::WindowEnd::Closed)
    while (!stop) sigsuspend(&previous);
  leaving = true;
  // The bridge thread may sit in a blocking read; nothing of it needs tearing down.
  _exit(0);
}
