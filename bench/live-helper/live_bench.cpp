// Figures for bench/RESULTS.md: tvx-live start to READY, pipeline throughput from push frames to
// a client, latency from the TikTok stand-in to ten clients, and the helper's memory over a
// million events.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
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

#include "bench/tiktok/push_frames.h"
#include "live-helper/app/app.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/tiktok/webcast_decode.h"
#include "tests/support/devserver_process.h"
#include "tests/unit/live-helper/ws_client.h"

extern char** environ;

namespace {

using namespace tvx::live;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Spawned {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

// Starts tvx-live on `data`, its environment ours without TVX_LIVE_PARENT and TORVEX_CONFIG,
// plus `extra`.
Spawned spawn_live(const fs::path& data, const std::vector<std::string>& extra) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, getenv("TVX_BENCH_HELPER_LOG") ? getenv("TVX_BENCH_HELPER_LOG") : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("TVX_LIVE_PARENT=", 0) != 0 && v.rfind("TORVEX_CONFIG=", 0) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = (fs::path(TVX_BUILD_DIR) / "host" / "tvx-live").string();
  std::string arg = data.string();
  char* argv[] = {bin.data(), arg.data(), nullptr};
  Spawned s;
  if (posix_spawn(&s.pid, bin.c_str(), &fa, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  s.in = in[1];
  s.out = out[0];
  return s;
}

// Sends the TOKEN line and returns the first line the helper writes (READY|...).
std::string first_line(const Spawned& s, char token_char) {
  const std::string token = "TOKEN|" + std::string(64, token_char) + "\n";
  if (write(s.in, token.data(), token.size()) < 0) throw std::runtime_error("write");
  std::string got;
  char buf[512];
  while (got.find('\n') == std::string::npos) {
    ssize_t n = read(s.out, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  if (got.rfind("READY|", 0) != 0) throw std::runtime_error("no READY: " + got);
  return got;
}

// Starts tvx-live; with `serve`, sends the token and waits for READY, else waits for its exit.
double start_once(const fs::path& data, bool serve) {
  const auto t0 = Clock::now();
  Spawned s = spawn_live(data, serve ? std::vector<std::string>{"TVX_LIVE_PARENT=1"} : std::vector<std::string>{});
  double ms = -1;
  if (serve) {
    first_line(s, 'c');
    ms = ms_since(t0);
    close(s.in);  // stdin closes: the helper ends
    waitpid(s.pid, nullptr, 0);
  } else {
    waitpid(s.pid, nullptr, 0);
    ms = ms_since(t0);
    close(s.in);
  }
  close(s.out);
  return ms;
}

// A control client for figures: reads frames and only counts them (and, when asked, takes the
// `ts` of `tiktok` events), so that the helper, not JSON parsing in the client, is measured.
class CountingClient {
 public:
  CountingClient(uint16_t port, const std::string& token) : ws_(io_) {
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.read_message_max(64u << 20);
    ws_.handshake("127.0.0.1", "/");
    ws_.text(true);
    ws_.write(boost::asio::buffer(std::string(R"({"t":"auth","token":")") + token + "\"}"));
    while (next().find(R"("t":"auth")") == std::string_view::npos) {
    }
  }
  void send(const std::string& text) { ws_.write(boost::asio::buffer(text)); }
  // The next frame's text (valid until the next call); empty when the socket ended.
  std::string_view next() {
    buf_.consume(buf_.size());
    boost::beast::error_code ec;
    ws_.read(buf_, ec);
    if (ec) return {};
    auto d = buf_.cdata();
    return {static_cast<const char*>(d.data()), d.size()};
  }
  static bool is_tiktok(std::string_view f) { return f.find(R"("e":"tiktok")") != std::string_view::npos; }
  // The event's own time (epoch ms) as the source stamped it.
  static int64_t ts_of(std::string_view f) {
    auto at = f.find(R"("ts":)");
    return at == std::string_view::npos ? 0 : std::strtoll(f.data() + at + 5, nullptr, 10);
  }
  void close() {
    boost::beast::error_code ec;
    ws_.next_layer().close(ec);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buf_;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Throughput {
  double seconds;      // wall time until the client had the last event
  double cpu_seconds;  // CPU time of the helper's one thread over the same span
};

// Push frames as the TikTok client receives them, decoded and handed to the pipeline on the
// helper's thread (decode → clean-up → de-duplication → streaks → stats → log → fan-out),
// until one authenticated control client has the last `tiktok` event.
Throughput pipeline_run(const std::vector<std::string>& frames, uint64_t total) {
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
  CountingClient client(port, std::string(64, 'd'));

  static constexpr size_t kFramesPerTurn = 25;  // then the loop gets to write to the socket
  const tvx::live::tiktok::DecodeLimits limits;
  double cpu0 = 0;
  std::function<void(size_t)> inject = [&](size_t from) {
    const int64_t now = epoch_ms_now();
    for (size_t i = from; i < std::min(frames.size(), from + kFramesPerTurn); ++i) {
      auto d = tvx::live::tiktok::decode_push_frame(frames[i], limits, now);
      for (auto& e : d.events) app->pipeline().ingest(std::move(e));
    }
    if (from + kFramesPerTurn < frames.size()) boost::asio::post(io, [&inject, from] { inject(from + kFramesPerTurn); });
  };
  const auto t0 = Clock::now();
  boost::asio::post(io, [&] {
    cpu0 = thread_cpu_seconds();
    inject(0);
  });
  for (uint64_t seen = 0; seen < total;) {
    auto f = client.next();
    if (f.empty()) throw std::runtime_error("client lost after " + std::to_string(seen));
    seen += CountingClient::is_tiktok(f);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::promise<double> cpu;
  boost::asio::post(io, [&] { cpu.set_value(thread_cpu_seconds() - cpu0); });
  const double cpu_seconds = cpu.get_future().get();
  client.close();
  boost::asio::post(io, [&] { app->shutdown(); });
  work.reset();
  io.stop();
  loop.join();
  app.reset();
  fs::remove_all(dir);
  return {seconds, cpu_seconds};
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The real chain: the devserver's stand-in generates events at a rate, the real tvx-live
// process receives them over TLS from its push socket and fans them out to control clients.
struct Helper {
  pid_t pid = -1;
  int in = -1;
  uint16_t ctrl = 0;
};

Helper spawn_helper(const fs::path& data, const fs::path& config) {
  Spawned s = spawn_live(data, {"TVX_LIVE_PARENT=1", "TORVEX_CONFIG=" + config.string()});
  std::string got = first_line(s, 'e');
  close(s.out);
  auto at = got.find("\"ctrl\":");
  if (at == std::string::npos) throw std::runtime_error("no ctrl port: " + got);
  return {s.pid, s.in, static_cast<uint16_t>(std::atoi(got.c_str() + at + 7))};
}

void admin(const tvx::test::DevServer& server, const std::vector<std::string>& args) {
  std::string out;
  if (server.admin(args, &out) != 0) throw std::runtime_error("admin: " + out);
}

struct Latency {
  double p50 = 0, p99 = 0, max = 0;
  size_t samples = 0;
};

// `clients` control clients each receive `count` generated events at `rate` per second.
Latency latency_run(const tvx::test::DevServer& server, const Helper& h, const std::string& user, int clients,
                    double rate, int64_t count, std::vector<std::unique_ptr<CountingClient>>& conns) {
  std::vector<std::vector<int64_t>> lat(static_cast<size_t>(clients));
  std::vector<std::thread> readers;
  for (int c = 0; c < clients; ++c) {
    readers.emplace_back([&, c] {
      auto& mine = lat[static_cast<size_t>(c)];
      mine.reserve(static_cast<size_t>(count));
      while (static_cast<int64_t>(mine.size()) < count) {
        auto f = conns[static_cast<size_t>(c)]->next();
        if (f.empty()) return;
        if (!CountingClient::is_tiktok(f)) continue;
        mine.push_back(epoch_ms_now() - CountingClient::ts_of(f));
      }
    });
  }
  admin(server, {"tiktok-generate", "--user", user, "--rate", std::to_string(static_cast<int64_t>(rate)), "--count",
                 std::to_string(count)});
  for (auto& t : readers) t.join();
  std::vector<int64_t> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  if (all.size() != static_cast<size_t>(count) * static_cast<size_t>(clients))
    throw std::runtime_error("clients got " + std::to_string(all.size()) + " events");
  std::sort(all.begin(), all.end());
  Latency out;
  out.samples = all.size();
  out.p50 = static_cast<double>(all[all.size() / 2]);
  out.p99 = static_cast<double>(all[all.size() * 99 / 100]);
  out.max = static_cast<double>(all.back());
  (void)h;
  return out;
}

void live_chain(int64_t latency_events, int64_t memory_events) {
  tvx::test::DevServer server;
  const std::string user = "bench_streamer";
  admin(server, {"tiktok-start", "--user", user});
  const fs::path data = fs::temp_directory_path() / ("tvx-live-bench-chain-" + std::to_string(getpid()));
  Helper h = spawn_helper(data, server.config_file());
  const std::string token(64, 'e');
  std::vector<std::unique_ptr<CountingClient>> conns;
  for (int c = 0; c < 10; ++c) conns.push_back(std::make_unique<CountingClient>(h.ctrl, token));
  conns[0]->send(R"({"t":"cmd","id":1,"cmd":"connect","args":{"username":")" + user + "\"}}");
  for (;;) {
    auto f = conns[0]->next();
    if (f.empty()) throw std::runtime_error("helper closed the control socket");
    if (f.find(R"("e":"status")") != std::string_view::npos && f.find(R"("state":"connected")") != std::string_view::npos)
      break;
  }
  const long rss_connected = rss_kib(h.pid);
  Latency l = latency_run(server, h, user, 10, 5000, latency_events, conns);
  std::printf("latency, stand-in to control client, %lld events at 5,000/s to 10 clients (%zu samples): "
              "p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
              static_cast<long long>(latency_events), l.samples, l.p50, l.p99, l.max);

  // Memory: one client keeps reading while a million more events go through.
  conns.resize(1);
  const long rss_before = rss_kib(h.pid);
  const auto t0 = Clock::now();
  int64_t seen = 0;
  std::thread reader([&] {
    while (seen < memory_events) {
      auto f = conns[0]->next();
      if (f.empty()) return;  // reported below
      seen += CountingClient::is_tiktok(f);
    }
  });
  admin(server, {"tiktok-generate", "--user", user, "--rate", "20000", "--count", std::to_string(memory_events)});
  reader.join();
  if (seen < memory_events) throw std::runtime_error("client lost after " + std::to_string(seen));
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const long rss_after = rss_kib(h.pid);
  std::printf("helper RSS: %ld KiB connected, %ld KiB after the latency run, %ld KiB after %lld more events "
              "(%.0f s, %.0f events/s end to end)\n",
              rss_connected, rss_before, rss_after, static_cast<long long>(memory_events), secs,
              static_cast<double>(memory_events) / secs);
  conns.clear();
  close(h.in);  // the helper ends with its input
  waitpid(h.pid, nullptr, 0);
  fs::remove_all(data);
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

  // Throughput: the same frames through the helper and through a bare libprotobuf parse,
  // alternating, medians of 3.
  const auto frames = tvx::bench::make_frames(static_cast<size_t>(events), true);
  std::vector<double> wall, cpu, bare;
  for (int r = 0; r < 3; ++r) {
    const auto t = pipeline_run(frames, events);
    wall.push_back(static_cast<double>(events) / t.seconds);
    cpu.push_back(static_cast<double>(events) / t.cpu_seconds);
    const auto b0 = Clock::now();
    const size_t parsed = tvx::bench::bare_parse(frames, true);
    bare.push_back(static_cast<double>(parsed) / std::chrono::duration<double>(Clock::now() - b0).count());
  }
  std::printf("pipeline, %llu events in gzip push frames, decode to one control client: %.0f events/s wall, "
              "%.0f events per CPU second of the helper's thread (peer: bare libprotobuf parse %.0f events/s; "
              "ratio %.2f wall, %.2f CPU)\n",
              static_cast<unsigned long long>(events), median(wall), median(cpu), median(bare),
              median(wall) / median(bare), median(cpu) / median(bare));

  if (argc > 3 && std::string(argv[3]) == "no-chain") return 0;
  live_chain(argc > 4 ? std::atoll(argv[4]) : 50000, argc > 5 ? std::atoll(argv[5]) : 1000000);
  return 0;
}
