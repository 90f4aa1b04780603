// The media server through its real port: who gets a place when local programs open
// connections that never send a request, and the deadlines of the request and of the answer.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <fstream>
#include <future>
#include <thread>

#include "core/config.h"
#include "core/percent_encoding.h"
#include "live-helper/media/media_server.h"
#include "net/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/http_get.h"

namespace tvx::live::media {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

// Runs a MediaServer on a background thread and talks to it over loopback sockets, to check who
// gets an answer when idle connections crowd it and when unfinished requests are closed. The
// fixture writes its sounds, starts listening, then starts the loop thread. Tests send requests
// from their own thread, while stopping the server and reading its counters are posted to the loop
// thread.
class RunningMediaServer {
 public:
  explicit RunningMediaServer(MediaServerLimits limits) {
    fs::create_directories(dir_.path() / "sounds");
    write_sound("small.mp3", std::string(3000, 's'));
    write_sound("big.mp3", std::string(16u << 20, 'b'));
    server_ = std::make_unique<MediaServer>(io_, dir_.path() / "sounds", MediaSettings{}, HttpClient::shared(Config{}),
                                            limits);
    // Port 0 lets the system pick a free port. Listening comes before the loop thread starts, so
    // nothing else is using the server yet.
    port_ = server_->listen(0);
    loop_ = std::thread([this] { io_.run(); });
  }
  ~RunningMediaServer() {
    // The three steps depend on their order: stop runs on the loop thread, dropping the guard lets
    // run() return once no work is left, and join waits for that. With the guard still held, join
    // would never return.
    asio::post(io_, [this] { server_->stop(); });
    guard_.reset();
    loop_.join();
  }

  uint16_t port() const { return port_; }
  // "/<secret>/media?p=name", as the pages get it from the snapshot.
  std::string target(const std::string& name) const {
    const std::string base = server_->media_base();
    const fs::path file = fs::canonical(dir_.path() / "sounds") / name;
    return base.substr(base.find('/', std::string("http://").size())) + "?p=" + percent_encode(file.string());
  }
  std::string request(const std::string& name) const {
    return "GET " + target(name) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }

  template <typename F>
  auto on_io(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    // The caller blocks until the loop thread has run the task, so calling this from the loop
    // thread would wait forever. An exception from f comes back through the future.
    asio::post(io_, [&task] { task(); });
    return result.get();
  }
  std::size_t pending() { return on_io([this] { return server_->pending(); }); }
  std::size_t connections() { return on_io([this] { return server_->connections(); }); }

 private:
  void write_sound(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / "sounds" / name, std::ios::binary) << bytes;
  }

  // Members are destroyed in reverse order, so the server goes before the io_context it refers to.
  // The guard is built from io_ and must stay below it.
  tvx::test::TempDir dir_{"tvx-media-server"};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::unique_ptr<MediaServer> server_;
  std::thread loop_;
  uint16_t port_ = 0;
};

// Raw connections that send nothing, or one byte, and then wait; every other one sends a byte.
std::vector<tcp::socket> strangers(asio::io_context& ioc, uint16_t port, int count) {
  std::vector<tcp::socket> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(ioc);
    out.back().connect({asio::ip::make_address("127.0.0.1"), port});
    if (i % 2) asio::write(out.back(), asio::buffer("G", 1));
  }
  return out;
}

TEST(MediaServer, ConnectionsWithoutARequestNeverKeepTheSoundsOut) {
  MediaServerLimits limits;
  limits.request_timeout = 10min;  // only giving way can serve the page in time
  RunningMediaServer media(limits);

  // An answer in progress to a page that reads slowly holds its place through it all.
  asio::io_context ioc;
  tcp::socket slow(ioc);
  slow.open(tcp::v4());
  // Set before connecting, on a socket opened by hand, so the small buffer applies from the start
  // and the 16 MiB answer can't simply disappear into it.
  slow.set_option(asio::socket_base::receive_buffer_size(4096));
  slow.connect({asio::ip::make_address("127.0.0.1"), media.port()});
  asio::write(slow, asio::buffer(media.request("big.mp3")));

  // Twice the connection limit, kept open until the test ends, so the small request below finds
  // more strangers than places.
  auto held = strangers(ioc, media.port(), static_cast<int>(2 * limits.max_connections));
  const auto answer = live::test::http_raw(media.port(), media.request("small.mp3"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body == std::string(3000, 's')) << answer.body.size() << " bytes";
  EXPECT_LE(media.pending(), limits.max_pending);
  EXPECT_LE(media.connections(), limits.max_connections);

  std::string whole;
  boost::system::error_code ec;
  asio::read(slow, asio::dynamic_buffer(whole), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // The body starts 4 bytes after this position, past the blank line that ends the headers.
  const auto body = whole.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(whole.size() - body - 4, 16u << 20) << "the slow page's answer was cut for newcomers";
}

TEST(MediaServer, ConnectionsAreClosedAtTheRequestDeadline) {
  MediaServerLimits limits;
  limits.request_timeout = 200ms;
  RunningMediaServer media(limits);
  // The last 40 characters of a request are its Host and Connection lines, so the first 40 never
  // reach the closing blank line and the request stays incomplete.
  const std::string half = media.request("small.mp3").substr(0, 40);
  for (const std::string& start : {std::string(), std::string("G"), half}) {
    SCOPED_TRACE(start);
    EXPECT_TRUE(live::test::closed_after(media.port(), start));
  }
  EXPECT_EQ(live::test::http_raw(media.port(), media.request("small.mp3")).status, 200);
}

}  // namespace
}  // namespace tvx::live::media
