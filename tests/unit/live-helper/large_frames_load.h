#pragma once
// Several authenticated pages of the real helper that each send one frame near the control
// channel's cap at once: how many were answered, and how far the helper's peak resident size
// grew meanwhile. Shared by the process suite (a bound) and the memory bench (the figure).
#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live::test {

// A line of /proc/<pid>/status in KiB ("VmHWM" peak resident size, "VmRSS" resident size now),
// or -1.
inline long status_kib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Peak resident memory of a process, in KiB.
inline long peak_rss_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

struct LargeFramesRun {
  int answered = 0;
  long peak_growth_kib = 0;
};

// `pages` sockets authenticate with `token`, then all send a `health` call padded to `bytes` at
// once; each waits for its answer.
inline LargeFramesRun send_large_frames_at_once(uint16_t ctrl, pid_t pid, const std::string& token, int pages,
                                                std::size_t bytes) {
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < pages; ++i) {
    clients.push_back(std::make_unique<WsClient>(ctrl));
    if (!clients.back()->auth(token)) return {};
    if (!clients.back()->call("health")) return {};  // every path warm before the baseline
  }
  const long before = peak_rss_kib(pid);
  const std::string head = R"({"t":"cmd","id":1000,"cmd":"health","args":{"pad":")";
  const std::string frame = head + std::string(bytes - head.size() - 4, 'x') + "\"}}";
  std::vector<int> answered(pages, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < pages; ++i)
    threads.emplace_back([&, i] {
      clients[i]->send_text(frame);
      const auto res = clients[i]->read_until(
          [](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == 1000; }, std::chrono::seconds(120));
      answered[i] = res ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  LargeFramesRun run;
  for (int a : answered) run.answered += a;
  run.peak_growth_kib = peak_rss_kib(pid) - before;
  return run;
}

}  // namespace tvx::live::test
