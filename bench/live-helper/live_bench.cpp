// Figures for bench/RESULTS.md: tvx-live start to READY, and pipeline throughput to a client.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "live-helper/app/app.h"
#include "tests/unit/live-helper/ws_client.h"

extern char** environ;

namespace {

using namespace tvx::live;
using Clock = std::chrono::steady_clock;
constexpr uint64_t kBatch = 500;  // events injected per turn of the loop
namespace fs = std::filesystem;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Starts tvx-live; with `serve`, sends the token and waits for READY, else waits for its exit.
double start_once(const fs::path& data, bool serve) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("TVX_LIVE_PARENT=", 0) != 0) env.emplace_back(*e);
  if (serve) env.emplace_back("TVX_LIVE_PARENT=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = (fs::path(TVX_BUILD_DIR) / "host" / "tvx-live").string();
  std::string arg = data.string();
  char* argv[] = {bin.data(), arg.data(), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  double ms = -1;
  if (serve) {
    const std::string token = "TOKEN|" + std::string(64, 'c') + "\n";
    if (write(in[1], token.data(), token.size()) < 0) throw std::runtime_error("write");
    std::string got;
    char buf[512];
    while (got.find('\n') == std::string::npos) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ms = ms_since(t0);
    if (got.rfind("READY|", 0) != 0) throw std::runtime_error("no READY: " + got);
    close(in[1]);  // stdin closes: the helper ends
    waitpid(pid, nullptr, 0);
  } else {
    waitpid(pid, nullptr, 0);
    ms = ms_since(t0);
    close(in[1]);
  }
  close(out[0]);
  return ms;
}

struct Throughput {
  double seconds;
  uint64_t events;
};

// Injects `total` events in batches on the helper's thread; with a client, waits until the
// client has received the last one.
Throughput pipeline_run(uint64_t total, bool with_client) {
  const fs::path dir = fs::temp_directory_path() / ("tvx-live-bench-" + std::to_string(getpid()));
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  AppOptions options;
  options.data_dir = dir;
  options.token = std::string(64, 'd');
  options.limits.max_queue_frames = 1u << 20;
  options.limits.max_queue_bytes = std::size_t{1} << 31;
  auto app = std::make_unique<App>(io, std::move(options));
  const uint16_t port = app->start();
  std::thread loop([&] { io.run(); });

  std::unique_ptr<tvx::live::test::WsClient> client;
  if (with_client) {
    client = std::make_unique<tvx::live::test::WsClient>(port);
    if (!client->auth(std::string(64, 'd'))) throw std::runtime_error("auth");
  }
  const int kinds = 4;
  const auto t0 = Clock::now();

  std::promise<void> injected;
  std::function<void(uint64_t)> inject = [&](uint64_t from) {
    for (uint64_t i = from; i < std::min(total, from + kBatch); ++i) {
      LiveEvent e;
      e.msg_id = "m" + std::to_string(i);
      e.user.unique_id = "viewer" + std::to_string(i % 1000);
      e.user.nickname = "Viewer";
      switch (i % kinds) {
        case 0: e.kind = EventKind::Chat; e.comment = "hello from the benchmark"; break;
        case 1: e.kind = EventKind::Like; e.like_count = 3; break;
        case 2: e.kind = EventKind::Gift; e.gift_id = 5655; e.gift_name = "Rose"; e.diamonds = 1;
                e.streakable = true; e.repeat_count = 1; e.repeat_end = true; e.group_id = std::to_string(i); break;
        default: e.kind = EventKind::Join; break;
      }
      app->pipeline().ingest(std::move(e));
    }
    if (from + kBatch < total) boost::asio::post(io, [&inject, from] { inject(from + kBatch); });
    else injected.set_value();
  };
  boost::asio::post(io, [&] { inject(0); });
  if (with_client) {
    uint64_t seen = 0;
    while (seen < total) {
      auto f = client->read(std::chrono::seconds(60));
      if (!f) throw std::runtime_error("client lost after " + std::to_string(seen));
      if ((*f)["t"] == "evt" && (*f)["e"] == "tiktok") ++seen;
    }
  } else {
    injected.get_future().wait();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  client.reset();
  boost::asio::post(io, [&] { app->shutdown(); });
  work.reset();
  io.stop();
  loop.join();
  app.reset();
  fs::remove_all(dir);
  return {seconds, total};
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 30;
  const uint64_t events = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
  const fs::path data = fs::temp_directory_path() / ("tvx-live-bench-data-" + std::to_string(getpid()));
  std::vector<double> ready, refuse;
  for (int i = 0; i < starts; ++i) {  // alternate so both see the same machine load
    ready.push_back(start_once(data, true));
    refuse.push_back(start_once(data, false));
  }
  fs::remove_all(data);
  std::printf("start to READY, median of %d: %.1f ms (peer: start and refuse, %.1f ms; difference %.1f ms)\n",
              starts, median(ready), median(refuse), median(ready) - median(refuse));

  const auto alone = pipeline_run(events, false);
  const auto client = pipeline_run(events, true);
  const double alone_rate = static_cast<double>(alone.events) / alone.seconds;
  const double client_rate = static_cast<double>(client.events) / client.seconds;
  std::printf("pipeline, %llu events: to one control client %.0f events/s (peer: no client %.0f events/s; ratio %.2f)\n",
              static_cast<unsigned long long>(events), client_rate, alone_rate, client_rate / alone_rate);
  return 0;
}
