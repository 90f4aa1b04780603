// The real tvx-live binary on its standard streams, as the launcher drives it.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/large_frames_load.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::helper_binary;
using test::HelperProcess;

// 32 letters a and 32 sevens make 64 hex digits, the length a token line must have. The same value
// goes into the TOKEN line and into the client's auth frame, so both must use this constant.
const std::string kToken = std::string(32, 'a') + std::string(32, '7');

TEST(HelperProcess, IsBuiltBesideTheLauncher) {
  // build/host is where `torvex` is linked; the launcher looks for the helper beside itself.
  EXPECT_TRUE(fs::exists(helper_binary()));
}

TEST(HelperProcess, RefusesToServeWhenNotStartedByTheLauncher) {
  tvx::test::TempDir dir("tvx-live-proc");
  HelperProcess p({dir.path().string()}, false);
  // The token line is well formed here, so exit code 2 cannot be put down to a bad token.
  p.write_line("TOKEN|" + kToken);
  EXPECT_EQ(p.wait_exit(), 2);
  EXPECT_NE(p.error_text().find("TVX_LIVE_PARENT"), std::string::npos);
}

TEST(HelperProcess, RefusesToServeWithoutATokenLine) {
  tvx::test::TempDir dir("tvx-live-proc");
  {
    HelperProcess p({dir.path().string()}, true);
    p.write_line("hello");
    // Waiting for the exit first means the read below looks at finished output, not at a helper
    // that is merely slow.
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.error_text().find("TOKEN"), std::string::npos);
    EXPECT_FALSE(p.read_line(200ms));  // never announced READY
  }
  {
    HelperProcess p({dir.path().string()}, true);
    // End of input before any line counts as a missing token; the helper must exit, not hang.
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 2);
  }
  {
    // Nothing is written and the input stays open, so the exit shows that the argument check does
    // not wait for a token.
    HelperProcess p({}, true);  // no data folder argument
    EXPECT_EQ(p.wait_exit(), 2);
  }
}

TEST(HelperProcess, AnnouncesReadyServesAndEndsWhenInputCloses) {
  tvx::test::TempDir dir("tvx-live-proc");
  // Another program holds the game bridge's port: READY still comes, with bridgeOk false.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor holder(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int held = holder.local_endpoint().port();
  const fs::path config = dir.path() / "config.json";
  {
    std::ofstream(config) << json{{"gameBridge", {{"port", held}}}}.dump();
  }
  HelperProcess p({(dir.path() / "live").string()}, true, {"TORVEX_CONFIG=" + config.string()});
  p.write_line("TOKEN|" + kToken);
  auto line = p.read_line();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->rfind("READY|", 0), 0u) << *line;
  const json ready = json::parse(line->substr(6));
  for (const char* key : {"ctrl", "overlay", "bridge", "bridgeOk", "overlayOk", "version"})
    EXPECT_TRUE(ready.contains(key)) << key;
  EXPECT_GT(ready["ctrl"].get<int>(), 0);
  // The overlay server serves the pages the build put beside the binary (8687, or the next
  // free port when another copy holds it).
  ASSERT_TRUE(ready["overlay"].is_number());
  EXPECT_EQ(test::http_get(ready["overlay"].get<uint16_t>(), "/feed.js").status, 200);
  EXPECT_FALSE(ready["bridgeOk"].get<bool>());
  EXPECT_EQ(ready["bridge"], held);

  // Lines that are not answers, and an oversized line, change nothing.
  p.write_line("KEYOK|unknown1");
  p.write_line("something else");
  p.write_line(std::string(20000, 'x'));
  test::WsClient c(static_cast<uint16_t>(ready["ctrl"].get<int>()));
  ASSERT_TRUE(c.auth(kToken));
  auto health = c.call("health");
  ASSERT_TRUE(health && (*health)["ok"].get<bool>());
  EXPECT_TRUE(fs::is_directory(dir.path() / "live"));

  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_TRUE(c.closed_by_server());
}

std::string own_name() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

using test::peak_rss_kib;
using test::status_kib;

struct StartedHelper {
  explicit StartedHelper(const fs::path& dir, const json& config = json::object())
      : process({(dir / "live").string()}, true, {"TORVEX_CONFIG=" + write_config(dir, config)}) {
    process.write_line("TOKEN|" + kToken);
    auto line = process.read_line();
    if (!line || line->rfind("READY|", 0) != 0) throw std::runtime_error("no READY line");
    ready = json::parse(line->substr(6));
  }
  static std::string write_config(const fs::path& dir, const json& config) {
    const fs::path file = dir / "config.json";
    std::ofstream(file) << config.dump();
    return file.string();
  }
  uint16_t ctrl() const { return ready["ctrl"].get<uint16_t>(); }
  HelperProcess process;
  json ready;
};

// A port another program listens on, until it lets go.
class HeldPort {
 public:
  HeldPort() : acceptor_(std::make_unique<boost::asio::ip::tcp::acceptor>(
                   ioc_, boost::asio::ip::tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), 0})) {
    fcntl(acceptor_->native_handle(), F_SETFD, FD_CLOEXEC);  // the helper must not inherit it
  }
  uint16_t port() const { return acceptor_->local_endpoint().port(); }
  void release() { acceptor_.reset(); }

 private:
  boost::asio::io_context ioc_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
};

// A helper started while another program holds its game bridge's port, and a page on it.
struct HelperWithoutItsBridgePort : ::testing::Test {
  void SetUp() override {
    helper = std::make_unique<StartedHelper>(dir.path(), json{{"gameBridge", {{"port", held}}}});
    ASSERT_FALSE(helper->ready["bridgeOk"].get<bool>());
    client = std::make_unique<test::WsClient>(helper->ctrl());
    ASSERT_TRUE(client->auth(kToken));
  }
  tvx::test::TempDir dir{"tvx-live-proc"};
  HeldPort holder;
  const uint16_t held = holder.port();
  std::unique_ptr<StartedHelper> helper;
  std::unique_ptr<test::WsClient> client;  // the page
};

// The port was another program's when the helper started; once it lets go, the next check takes
// it at once (no restart), and while it is held the check names who holds it.
TEST_F(HelperWithoutItsBridgePort, ComesBackWhenFreedAndTheCheckNamesTheHolder) {
  auto& page = *client;
  auto busy = page.call("health");
  ASSERT_TRUE(busy && (*busy)["ok"].get<bool>());
  EXPECT_FALSE((*busy)["data"]["bridgeOk"].get<bool>());
  EXPECT_EQ((*busy)["data"]["bridgeHolder"], own_name());

  holder.release();  // the other program lets go
  auto again = page.call("health");
  ASSERT_TRUE(again && (*again)["ok"].get<bool>());
  EXPECT_TRUE((*again)["data"]["bridgeOk"].get<bool>()) << again->dump();
  EXPECT_EQ((*again)["data"]["bridgePort"], held);
  EXPECT_FALSE((*again)["data"].contains("bridgeHolder"));
  auto event = page.read_until([](const json& f) { return f.value("e", "") == "bridge" && f["d"].value("ok", false); });
  ASSERT_TRUE(event);
  test::WsClient game(held);
  game.send({{"t", "hello"}, {"game", "demo"}});
  EXPECT_TRUE(game.read_until([](const json& f) { return f.value("t", "") == "welcome"; }));
}

// Without the check the bridge still gets its port back by itself, retrying in the background.
TEST_F(HelperWithoutItsBridgePort, ComesBackByItselfWithoutTheCheck) {
  auto& page = *client;
  holder.release();
  auto event = page.read_until([](const json& f) { return f.value("e", "") == "bridge" && f["d"].value("ok", false); },
                               std::chrono::seconds(20));
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["d"]["port"], held);
}

// A frame of millions of tiny values: past the byte cap it is cut off as it arrives, within it
// it is counted and dropped before it is parsed; either way the helper's memory stays near the
// frame's own size (parsed, such a frame took over 600 MB).
TEST(HelperProcess, FramesOfMillionsOfValuesCostNoMemorySpike) {
  tvx::test::TempDir dir("tvx-live-proc");
  StartedHelper h(dir.path(), json{{"gameBridge", {{"port", 0}}}});
  test::WsClient warm(h.ctrl());
  ASSERT_TRUE(warm.auth(kToken));
  ASSERT_TRUE(warm.call("health"));
  const long before = peak_rss_kib(h.process.pid());
  ASSERT_GT(before, 0);

  auto values_frame = [](std::size_t bytes) {
    std::string f = R"({"t":"cmd","id":99,"cmd":"health","args":{"x":[)";
    while (f.size() + 8 < bytes) f += "0,";
    return f + "0]}}";
  };
  {
    test::WsClient c(h.ctrl());
    ASSERT_TRUE(c.auth(kToken));
    c.send_text(values_frame(31u << 20));  // 16 million values, over the cap
    EXPECT_TRUE(c.closed_by_server());
  }
  test::WsClient c(h.ctrl());
  ASSERT_TRUE(c.auth(kToken));
  c.send_text(values_frame((26u << 20) + (512u << 10)));  // 13 million values, within the cap
  auto res = c.call("health");
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  EXPECT_FALSE(c.read_until([](const json& f) { return f.value("id", 0) == 99; }, 0ms));
  // Under AddressSanitizer the quarantine keeps freed memory resident: the bound says nothing
  // there, the refusals above still do.
  const long growth_mib = (peak_rss_kib(h.process.pid()) - before) / 1024;
  if (!tvx::test::kUnderAddressSanitizer) {
    EXPECT_LT(growth_mib, 150) << "peak memory grew by " << growth_mib << " MiB";
  }
}

// Fifteen pages that each send a frame near the cap at once: the frames share one budget (two
// of the cap at a time), so the helper holds and parses a few, not all fifteen, and every page
// is answered.
TEST(HelperProcess, NearCapFramesOfManyPagesShareOneBudget) {
  if (tvx::test::kUnderAddressSanitizer) GTEST_SKIP() << "its quarantine keeps freed memory resident";
  tvx::test::TempDir dir("tvx-live-large-frames");
  StartedHelper h(dir.path(), json{{"gameBridge", {{"port", 0}}}});
  const auto run = test::send_large_frames_at_once(h.ctrl(), h.process.pid(), kToken, 15, (26u << 20) + (600u << 10));
  EXPECT_EQ(run.answered, 15);
  const long growth_mib = run.peak_growth_kib / 1024;
  EXPECT_LT(growth_mib, 250) << "peak memory grew by " << growth_mib << " MiB";
}

// 128 overlay feed sockets that never read, each with its own filter, during 40,000 stream
// events: the helper's peak resident size grows by less than 64 MiB (the feed keeps at most
// 32 MiB for all its clients together), and what it took is given back once they are gone.
TEST(HelperProcess, FeedSocketsThatNeverReadStayWithinABoundAndMemoryReturns) {
  if (tvx::test::kUnderAddressSanitizer) GTEST_SKIP() << "its quarantine keeps freed memory resident";
  tvx::test::TempDir dir("tvx-live-feed-memory");
  const fs::path config = dir.path() / "config.json";
  std::ofstream(config) << json{{"gameBridge", {{"port", 0}}}, {"overlays", {{"port", 0}}}}.dump();
  HelperProcess p({(dir.path() / "live").string()}, true, {"TORVEX_CONFIG=" + config.string()});
  p.write_line("TOKEN|" + kToken);
  auto line = p.read_line();
  ASSERT_TRUE(line && line->rfind("READY|", 0) == 0);
  const json ready = json::parse(line->substr(6));
  test::WsClient c(static_cast<uint16_t>(ready["ctrl"].get<int>()));
  ASSERT_TRUE(c.auth(kToken));
  const auto overlay = ready["overlay"].get<uint16_t>();
  auto join = [&] { return c.call("simulate", {{"type", "join"}, {"count", 100}}); };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(join());  // every path warm before the baseline
  const long before = peak_rss_kib(p.pid());

  const char* const others[] = {"gift", "like", "chat", "follow", "share", "end", "gift-done"};
  std::vector<std::unique_ptr<test::WsClient>> stuck;
  for (int i = 0; i < 128; ++i) {
    std::string events = "member";
    for (int b = 0; b < 7; ++b)
      if (i & (1 << b)) events += std::string(",") + others[b];
    stuck.push_back(std::make_unique<test::WsClient>(overlay, std::nullopt, 4096, "/feed?ids=&events=" + events));
  }
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(join()) << i;
  const long peak = peak_rss_kib(p.pid());
  std::cout << "feed memory: " << before << " KiB before, peak " << peak << " KiB\n";
  EXPECT_LT(peak, before + 64 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";

  stuck.clear();
  auto resident = [&] { return status_kib(p.pid(), "VmRSS"); };
  bool returned = resident() < before + 16 * 1024;
  for (int i = 0; i < 2000 && !returned; ++i) {
    ASSERT_TRUE(c.call("health"));  // a round trip through the helper's loop: the closes are handled meanwhile
    returned = resident() < before + 16 * 1024;
  }
  std::cout << "feed memory: " << resident() << " KiB resident after the sockets closed\n";
  EXPECT_TRUE(returned) << "resident " << resident() << " KiB after the sockets closed, " << before << " KiB before";
}

}  // namespace
}  // namespace tvx::live
