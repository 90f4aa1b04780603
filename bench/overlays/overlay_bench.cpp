// Overlay fan-out benchmark: N feed clients, R events/s for S seconds; each event carries its
// injection time (steady clock) in its comment, each client notes when it arrives.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live-helper/app/app.h"

namespace {

using namespace tvx::live;
namespace fs = std::filesystem;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

// Steady clock in nanoseconds. Sender and readers live in one process, so a stamp taken on one
// thread can be subtracted from a reading on another.
int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// One overlay page: reads frames and records the delay of each stamped event.
struct Reader {
  // Filled only by the reader's own thread and read after join(), so it needs no lock.
  std::vector<double> delays_ms;
  std::thread thread;
  std::atomic<bool> ready{false};
  uint64_t expected = 0;

  void run(uint16_t port) {
    boost::asio::io_context ioc;
    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(ioc);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", "/feed?ids=&events=chat");
    beast::flat_buffer buf;
    ws.read(buf);  // hello
    buf.consume(buf.size());
    ready = true;
    // Counts events, not frames, since one frame may carry several. A read error ends the loop
    // early, which shows up as received below expected.
    while (delays_ms.size() < expected) {
      beast::error_code ec;
      ws.read(buf, ec);
      if (ec) break;
      const auto text = beast::buffers_to_string(buf.data());
      buf.consume(buf.size());
      // Taken once per frame and before parsing, so search time is not charged to the events in
      // it.
      const int64_t got = now_ns();
      // The marker is 13 characters long, so at + 13 is the first digit, and stoll stops at the
      // closing quote. A stamp of 5000000 read at 7500000 gives 2.5 ms.
      for (auto at = text.find("\"comment\":\"t="); at != std::string::npos; at = text.find("\"comment\":\"t=", at + 1))
        delays_ms.push_back(static_cast<double>(got - std::stoll(text.substr(at + 13, 24))) / 1e6);
    }
  }
};

struct Figures {
  double p50, p99, max;
  uint64_t received, expected, dropped;
};

Figures run(int clients, int rate, int seconds, bool with_stuck_client) {
  const fs::path dir = fs::temp_directory_path() / ("tvx-overlay-bench-" + std::to_string(getpid()));
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  AppOptions options;
  options.data_dir = dir;
  options.token = std::string(64, 'b');
  options.overlay_port = 0;
  options.overlay_pages = dir / "pages";
  auto app = std::make_unique<App>(io, std::move(options));
  app->start();
  // Port 0 was requested, so the real port is read back here, after start() and before the loop
  // thread begins.
  const uint16_t port = *app->services().overlay_port;
  std::thread loop([&] { io.run(); });

  const uint64_t total = static_cast<uint64_t>(rate) * static_cast<uint64_t>(seconds);
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < clients; ++i) {
    auto r = std::make_unique<Reader>();
    r->expected = total;
    r->thread = std::thread([raw = r.get(), port] { raw->run(port); });
    readers.push_back(std::move(r));
  }
  // Injection starts only after every reader has its hello; a reader that missed events would keep
  // waiting for its full count.
  for (auto& r : readers)
    while (!r->ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // A page that connects and never reads: a tiny receive buffer, no reads at all.
  boost::asio::io_context stuck_io;
  beast::websocket::stream<boost::asio::ip::tcp::socket> stuck(stuck_io);
  if (with_stuck_client) {
    stuck.next_layer().open(boost::asio::ip::tcp::v4());
    stuck.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(2048));
    stuck.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    stuck.handshake("127.0.0.1", "/feed");
  }

  // Every 10 ms, rate/100 chat events, each stamped as it enters the pipeline.
  const int per_tick = std::max(1, rate / 100);
  boost::asio::steady_timer tick(io);
  uint64_t sent = 0;
  // Runs only on the loop thread, so sent needs no lock. At 2000 events/s each call sends 20, and
  // the sent < total test trims the last batch if total is not a multiple.
  std::function<void()> inject = [&] {
    for (int i = 0; i < per_tick && sent < total; ++i, ++sent) {
      LiveEvent e;
      e.kind = EventKind::Chat;
      e.msg_id = "b" + std::to_string(sent);
      e.user.unique_id = "viewer" + std::to_string(sent % 500);
      e.user.nickname = "Viewer";
      e.comment = "t=" + std::to_string(now_ns());
      app->pipeline().ingest(std::move(e));
    }
    if (sent >= total) return;
    // Counts from the previous expiry, not from now, so a late tick does not shift the following
    // ones and the average rate holds.
    tick.expires_at(tick.expiry() + std::chrono::milliseconds(10));
    tick.async_wait([&](const boost::system::error_code& ec) { if (!ec) inject(); });
  };
  // Posted so that the timer and the pipeline are used on the loop thread. The zero expiry is the
  // base from which inject() counts its 10 ms steps.
  boost::asio::post(io, [&] {
    tick.expires_after(std::chrono::milliseconds(0));
    inject();
  });

  std::vector<double> all;
  uint64_t received = 0;
  for (auto& r : readers) {
    r->thread.join();
    received += r->delays_ms.size();
    all.insert(all.end(), r->delays_ms.begin(), r->delays_ms.end());
  }
  // The counter is fetched on the loop thread and get() blocks for it, so this must come before
  // io.stop().
  std::promise<uint64_t> dropped;
  boost::asio::post(io, [&] { dropped.set_value(app->overlay_server().dropped_slow_clients()); });
  const uint64_t dropped_count = dropped.get_future().get();
  boost::asio::post(io, [&] { app->shutdown(); });
  work.reset();
  io.stop();
  // The loop must have ended before the App is destroyed, or a handler could still be using it.
  loop.join();
  app.reset();
  fs::remove_all(dir);

  std::sort(all.begin(), all.end());
  // Picks a sample by index: with 10 delays p50 takes index 5 and p99 index 9. The clamp would
  // cover p = 1, and no samples give 0.
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))]; };
  // Expected counts one copy per reader: 10000 events to 50 clients make 500000. The stuck client
  // is in neither sum.
  return {pct(0.50), pct(0.99), all.empty() ? 0.0 : all.back(), received, total * static_cast<uint64_t>(clients), dropped_count};
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::printf("overlay fan-out: %d clients, %d events/s for %d s\n", clients, rate, seconds);
  std::printf("| Run | p50 (ms) | p99 (ms) | max (ms) | events received / expected | slow clients dropped |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (bool stuck : {false, true}) {
    const auto f = run(clients, rate, seconds, stuck);
    std::printf("| %s | %.2f | %.2f | %.1f | %llu / %llu | %llu |\n",
                stuck ? "plus one client that never reads" : "all clients reading", f.p50, f.p99, f.max,
                static_cast<unsigned long long>(f.received), static_cast<unsigned long long>(f.expected),
                static_cast<unsigned long long>(f.dropped));
    std::fflush(stdout);
  }
  return 0;
}
