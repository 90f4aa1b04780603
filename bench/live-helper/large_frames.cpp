// Peak memory of the real tvx-live while several authenticated pages each send one frame near
// the control channel's cap at once, against a peer build of the helper in the same run
// (alternating): bench_large_frames PEER_TVX_LIVE [pages] [runs].
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/large_frames_load.h"

namespace {

const std::string kToken = std::string(40, 'e') + std::string(24, '7');
constexpr std::size_t kFrameBytes = (26u << 20) + (600u << 10);  // the cap is 26.7 MiB

struct Figure {
  long baseline_kib = 0;
  tvx::live::test::LargeFramesRun run;
};

Figure one_run(const std::string& binary, int pages) {
  setenv("TVX_LIVE_BINARY", binary.c_str(), 1);
  tvx::test::TempDir dir("tvx-bench-large-frames");
  const auto config = dir.path() / "config.json";
  std::ofstream(config) << R"({"gameBridge": {"port": 0}})";
  tvx::live::test::HelperProcess helper({(dir.path() / "live").string()}, true, {"TORVEX_CONFIG=" + config.string()});
  helper.write_line("TOKEN|" + kToken);
  const auto ready = helper.read_line();
  if (!ready || ready->rfind("READY|", 0) != 0) throw std::runtime_error("no READY from " + binary);
  const auto ctrl = tvx::json::parse(ready->substr(6))["ctrl"].get<uint16_t>();
  Figure f;
  f.baseline_kib = tvx::live::test::peak_rss_kib(helper.pid());
  f.run = tvx::live::test::send_large_frames_at_once(ctrl, helper.pid(), kToken, pages, kFrameBytes);
  return f;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PEER_TVX_LIVE [pages] [runs]\n", argv[0]);
    return 2;
  }
  const std::string self = (std::filesystem::path(TVX_BUILD_DIR) / "host" / "tvx-live").string();
  const std::string peer = argv[1];
  const int pages = argc > 2 ? std::atoi(argv[2]) : 15;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  std::printf("loadavg before: %s\n", loadavg().c_str());
  std::printf("%d pages x %.1f MiB frames at once\n", pages, kFrameBytes / 1048576.0);
  std::vector<long> mine, theirs;
  for (int r = 0; r < runs; ++r)
    for (const auto* binary : {&self, &peer}) {
      const Figure f = one_run(*binary, pages);
      const long growth = f.run.peak_growth_kib / 1024;
      std::printf("%-6s run %d: answered %d/%d, baseline %.1f MiB, peak growth %ld MiB\n",
                  binary == &self ? "this" : "peer", r + 1, f.run.answered, pages, f.baseline_kib / 1024.0, growth);
      (binary == &self ? mine : theirs).push_back(growth);
    }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  std::printf("median peak growth: this %ld MiB, peer %ld MiB\n", mine[mine.size() / 2], theirs[theirs.size() / 2]);
  std::printf("loadavg after: %s\n", loadavg().c_str());
  return 0;
}
