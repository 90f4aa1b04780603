// torvex-demo-game: a stand-in game. Records the launch token it was given and the folder it
// runs in (launch-info.json beside itself), then runs until asked to close. With a file named
// "ignore-close" beside it, it ignores the polite close request and must be ended by force.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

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
  while (!stop) pause();
  return 0;
}
