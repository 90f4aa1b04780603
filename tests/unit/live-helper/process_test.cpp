// The real tvx-live binary on its standard streams, as the launcher drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::helper_binary;
using test::HelperProcess;

const std::string kToken = std::string(32, 'a') + std::string(32, '7');

TEST(HelperProcess, IsBuiltBesideTheLauncher) {
  // build/host is where `torvex` is linked; the launcher looks for the helper beside itself.
  EXPECT_TRUE(fs::exists(helper_binary()));
}

TEST(HelperProcess, RefusesToServeWhenNotStartedByTheLauncher) {
  tvx::test::TempDir dir("tvx-live-proc");
  HelperProcess p({dir.path().string()}, false);
  p.write_line("TOKEN|" + kToken);
  EXPECT_EQ(p.wait_exit(), 2);
  EXPECT_NE(p.error_text().find("TVX_LIVE_PARENT"), std::string::npos);
}

TEST(HelperProcess, RefusesToServeWithoutATokenLine) {
  tvx::test::TempDir dir("tvx-live-proc");
  {
    HelperProcess p({dir.path().string()}, true);
    p.write_line("hello");
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.error_text().find("TOKEN"), std::string::npos);
    EXPECT_FALSE(p.read_line(200ms));  // never announced READY
  }
  {
    HelperProcess p({dir.path().string()}, true);
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 2);
  }
  {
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

}  // namespace
}  // namespace tvx::live
