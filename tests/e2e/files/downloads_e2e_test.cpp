// Gallery downloads against the devserver: streamed to disk with `tvx://dl` after each file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "host/core/host_context.h"
#include "host/files/downloads.h"
#include "host/files/files_commands.h"
#include "net/http_client.h"
#include "tests/support/devserver_process.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;

// Runs the gallery download command in a host with its own temporary user, against one dev server
// shared by all tests here. The global environment creates that server before the first fixture
// reads its config file and deletes it after the last test. Each fixture builds a fresh host,
// registers the file commands and records the progress events, and the tests then compare the
// returned paths, the events and the folder's contents.
test::DevServer* dev = nullptr;
class Env : public ::testing::Environment {
 public:
  void SetUp() override { dev = new test::DevServer(); }
  void TearDown() override { delete dev; }
};
// Registration has to happen before the tests run, so it is done while globals are initialised;
// the variable exists only to make that call. GoogleTest takes ownership of the object.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

class Downloads : public ::testing::Test {
 protected:
  Downloads() {
    Config config;
    apply_config(config, json::parse(test::read_file(dev->config_file())));
    host = std::make_unique<HostContext>(config);
    register_files_commands(*host);
    host->events.subscribe([this](const std::string& event, const json& payload) {
      if (event != "tvx://dl") return;
      // Events may arrive on a worker thread, so both this push and the test's reading take the
      // lock.
      std::lock_guard lock(mutex);
      progress.push_back(payload);
    });
  }
  // Members are destroyed in reverse order, so progress and mutex go before host. The workers must
  // be stopped first, or a late event would write to a destroyed vector.
  ~Downloads() override { host->pools.stop(); }

  std::string picture(int n) const {
    return dev->origin() + "/kx-media/gallery/neon-drift/" + std::to_string(n) + ".png";
  }
  fs::path folder(const std::string& game) const { return user.home() / "Downloads" / "TORVEX" / game; }
  std::vector<std::string> names_in(const fs::path& dir) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the comparisons repeatable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared first so that the temporary home outlives the host that works in it.
  test::IsolatedUser user;
  std::unique_ptr<HostContext> host;
  std::mutex mutex;
  std::vector<json> progress;
};

TEST_F(Downloads, TwentyPicturesStreamWithProgress) {
  json items = json::array();
  // Cycles through pictures 1 to 6 (i = 5 gives 6, i = 6 gives 1 again) under one name, so every
  // file after the first needs a number.
  for (int i = 0; i < 20; ++i) items.push_back({{"url", picture(i % 6 + 1)}, {"name", "shot.png"}});
  auto out = host->commands.call("download_files", {{"game", "Neon: Drift"}, {"items", items}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  ASSERT_EQ(out.value().size(), 20u);
  // The colon in the game's name is replaced by an underscore in the folder name.
  const fs::path dir = folder("Neon_ Drift");
  EXPECT_EQ(out.value()[0], (dir / "shot.png").string());
  EXPECT_EQ(out.value()[1], (dir / "shot (2).png").string());
  EXPECT_EQ(out.value()[19], (dir / "shot (20).png").string());
  EXPECT_EQ(names_in(dir).size(), 20u);  // no part files left
  for (const auto& p : out.value()) {
    std::string bytes = test::read_file(p.get<std::string>());
    ASSERT_GT(bytes.size(), 8u);
    // The first byte of a PNG is 0x89; the letters follow it.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(progress.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(progress[i], (json{{"done", i + 1}, {"total", 20}}));
}

TEST_F(Downloads, RefusalsStopAtTheFirstProblemAndKeepEarlierFiles) {
  // The middle link has the right path on a foreign host. The first file stays, and the third is
  // not fetched.
  json items = json::array({{{"url", picture(1)}, {"name", "a"}},
                            {{"url", "https://evil.example/kx-media/gallery/neon-drift/1.png"}, {"name", "b"}},
                            {{"url", picture(2)}, {"name", "c"}}});
  auto out = host->commands.call("download_files", {{"game", "g"}, {"items", items}});
  EXPECT_EQ(out.error(), "ลิงก์รูปไม่ถูกต้อง");
  EXPECT_EQ(names_in(folder("g")), std::vector<std::string>{"a.png"});

  json missing = json::array({{{"url", dev->origin() + "/kx-media/gallery/neon-drift/9.png"}, {"name", "x"}}});
  EXPECT_EQ(host->commands.call("download_files", {{"game", "g"}, {"items", missing}}).error(),
            "ดาวน์โหลดไม่สำเร็จ (HTTP 404)");
  EXPECT_EQ(names_in(folder("g")), std::vector<std::string>{"a.png"});

  json many = json::array();
  for (int i = 0; i < 501; ++i) many.push_back({{"url", picture(1)}, {"name", "m"}});
  EXPECT_EQ(host->commands.call("download_files", {{"game", "h"}, {"items", many}}).error(), "bad request");
  EXPECT_EQ(host->commands.call("download_files", {{"game", "h"}, {"items", json::array()}}).error(),
            "bad request");
  // Both list sizes are refused before the folder is made.
  EXPECT_FALSE(fs::exists(folder("h")));
}

TEST_F(Downloads, CancelLeavesNoFile) {
  // Set before the start, so the download is cancelled from the outset. The function is called
  // directly because the flag is passed as an argument. Listing the folder below would throw if it
  // did not exist.
  std::atomic<bool> stop{true};
  json items = json::array({{{"url", picture(1)}, {"name", "a"}}});
  auto out = files::download_files(*host, HttpClient::shared(host->config), {"c", items}, &stop);
  EXPECT_FALSE(out.is_ok());
  EXPECT_TRUE(names_in(folder("c")).empty());
}

TEST_F(Downloads, ExistingFolderOfTheSameNameIsSkipped) {
  // A directory occupies the name x.png, so the free-name search must count any kind of entry as
  // taken.
  fs::create_directories(folder("d") / "x.png");
  json items = json::array({{{"url", picture(1)}, {"name", "x"}}});
  auto out = host->commands.call("download_files", {{"game", "d"}, {"items", items}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()[0], (folder("d") / "x (2).png").string());
}

}  // namespace
}  // namespace tvx
