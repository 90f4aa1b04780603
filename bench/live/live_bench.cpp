// Live bridge figures, driven through the same LiveHelper the launcher uses:
//   live_bench <stand-in helper> <work folder> ready     live_start to ready, 30 starts
//   live_bench <stand-in helper> <work folder> keys N    N key requests (hold 0, gap 0), each
//                                                        after the previous answer; the stand-in
//                                                        logs when it wrote each one
//   live_bench <stand-in helper> <work folder> burst N   N requests at once; jobs per second
// Keys go to the X display in $DISPLAY (the run script records them with key_recorder).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/live/live_helper.h"
#include "platform/key_injector.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

size_t lines_in(const fs::path& file) {
  std::ifstream in(file);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

void tell(const fs::path& data, uint32_t pid, const std::string& action) {
  auto fifo = data / ("ctl-" + std::to_string(pid));
  while (!fs::exists(fifo)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int fd = ::open(fifo.c_str(), O_WRONLY);
  std::string line = action + "\n";
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::exit(3);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  fs::path work = argv[2];
  std::string mode = argv[3];
  int count = argc > 4 ? std::atoi(argv[4]) : 1000;
  tvx::live::LiveSettings s;
  s.app_data = work / "appdata";
  s.program = argv[1];
  s.make_injector = [] { return tvx::platform::make_key_injector(); };
  auto helper = std::make_shared<tvx::live::LiveHelper>(s);
  fs::path data = work / "appdata" / "live";

  if (mode == "ready") {
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
      auto t0 = clock_type::now();
      auto out = helper->start_command(tvx::json::object());
      auto t1 = clock_type::now();
      if (!out.is_ok()) return 4;
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      helper->stop();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("live_start to ready: median %.2f ms, min %.2f ms, max %.2f ms (30 starts)\n",
                ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
  }
  if (!helper->start_command(tvx::json::object()).is_ok()) return 4;
  uint32_t pid = helper->info()["pid"];
  fs::path log = data / ((mode == "burst" ? "burst-" : "keys-") + std::to_string(pid) + ".log");
  size_t want = mode == "burst" ? 1 : static_cast<size_t>(count);
  tell(data, pid, mode + ":" + std::to_string(count) + ":65");
  while (lines_in(log) < want) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("%s\n", log.c_str());
  return 0;
}
