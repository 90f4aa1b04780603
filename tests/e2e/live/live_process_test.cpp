// The live helper's supervision with the stand-in program: start, ready, exit codes, the
// ready wait, restart, concurrent starts, stop, the key queue and its answers, and hostile
// output. Keys go to a recording injector here; the X path has its own suite.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "host/live/live_helper.h"
#include "tests/e2e/live/stand_in.h"
#include "tests/support/temp_dir.h"

namespace tvx::live {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::TempDir;

// Bounds the one wait on a pending start. It must stay well under the ten-minute ready wait which
// that test sets, or the ready timeout could end the start and pass for an exit.
constexpr milliseconds kDeadline{30000};
using test::wait_until;

// A process that exists and is not a zombie.
bool alive(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold spaces or parentheses, so the search runs from the
  // end. In "123 (a b) S 1" the last ')' is at 8 and the state letter at 10.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Records key events; a closed gate holds the worker inside its first key event.
class RecordingKeys : public platform::KeyInjector {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool gate_open = true;
    std::vector<std::pair<uint8_t, bool>> events;
    uint8_t refuse_vk = 0;
    std::vector<size_t> restored_after;  // the number of key events at each restore()
  };
  explicit RecordingKeys(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::optional<std::string> send(const platform::KeyStroke& key, bool down) override {
    std::unique_lock lock(s_->mutex);
    s_->cv.wait(lock, [&] { return s_->gate_open; });
    if (key.vk == s_->refuse_vk) return std::string("refused");
    s_->events.emplace_back(key.vk, down);
    return std::nullopt;
  }
  void restore() override {
    std::lock_guard lock(s_->mutex);
    s_->restored_after.push_back(s_->events.size());
  }

 private:
  std::shared_ptr<Shared> s_;
};

class LiveProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TVX_FAKE_LIVE");
    make_helper(20000);
  }
  void TearDown() override {
    // A worker held in send can't return while the gate is closed, so the gate opens before the
    // helper is destroyed, even when a test ended early on a failed assertion.
    open_gate();
    helper_.reset();
    ::unsetenv("TVX_FAKE_LIVE");
  }

  void make_helper(int ready_timeout_ms) {
    // The fixture lets go of the old helper before building another on the same data folder. A
    // test that needs its own ready timeout calls this again after SetUp.
    helper_.reset();
    LiveSettings s;
    s.app_data = root_ / "appdata";
    s.program = TVX_FAKE_LIVE_HELPER;
    s.ready_timeout_ms = ready_timeout_ms;
    // The lambda holds its own reference to the shared record, so every injector made from it
    // reports to the same list. The folder callback captures the fixture instead, so the helper
    // must be gone before the fixture is; TearDown sees to that.
    s.make_injector = [keys = keys_] { return std::make_unique<RecordingKeys>(keys); };
    s.open_folder = [this](const fs::path& p) { opened_ = p; };
    helper_ = std::make_shared<LiveHelper>(std::move(s));
  }

  Outcome start(const std::string& op = "") {
    return helper_->start_command(op.empty() ? json::object() : json{{"op", op}});
  }
  fs::path data() const { return root_ / "appdata" / "live"; }
  std::string stdin_log(uint32_t pid) const { return test::stand_in_input(data(), pid); }
  bool log_has(uint32_t pid, const std::string& line) {
    return test::stand_in_received(data(), pid, line);
  }
  void tell(uint32_t pid, const std::string& action) {
    ASSERT_TRUE(test::tell_stand_in(data(), pid, action)) << action;
  }
  // Gives 0 when the info has no pid, as before the first start.
  uint32_t pid() { return helper_->info().value("pid", 0u); }
  void close_gate() {
    std::lock_guard lock(keys_->mutex);
    keys_->gate_open = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(keys_->mutex);
      keys_->gate_open = true;
    }
    keys_->cv.notify_all();
  }
  // Returns a copy taken under the lock, since the worker may append while the test compares.
  std::vector<std::pair<uint8_t, bool>> key_events() {
    std::lock_guard lock(keys_->mutex);
    return keys_->events;
  }

  TempDir root_{"tvx-live"};
  std::shared_ptr<RecordingKeys::Shared> keys_ = std::make_shared<RecordingKeys::Shared>();
  std::shared_ptr<LiveHelper> helper_;
  fs::path opened_;
};

// The system the host runs on, as the pages read it from the info.
#ifdef _WIN32
constexpr const char* kThisSystem = "windows";
#else
constexpr const char* kThisSystem = "linux";
#endif

TEST_F(LiveProcessTest, InfoBeforeAnyStart) {
  auto info = helper_->info();
  EXPECT_EQ(info, json({{"running", false}, {"ready", false}, {"dataDir", data().string()},
                        {"keyQueue", 0}, {"lastError", ""}, {"platform", kThisSystem}}));
  EXPECT_TRUE(fs::is_directory(data()));
}

TEST_F(LiveProcessTest, StartsWithTokenArgumentAndEnvironmentAndAnswersTheInfo) {
  auto out = start();
  ASSERT_TRUE(out.is_ok()) << out.error();
  const auto& info = out.value();
  std::set<std::string> keys;
  for (auto& [k, v] : info.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"running", "ready", "pid", "token", "ctrlPort",
                                         "overlayPort", "bridgePort", "bridgeOk", "overlayOk",
                                         "version", "dataDir", "keyQueue", "lastError",
                                         "platform"}));
  EXPECT_EQ(info["running"], true);
  EXPECT_EQ(info["ready"], true);
  EXPECT_EQ(info["ctrlPort"], 41001);
  EXPECT_EQ(info["overlayPort"], 8687);
  EXPECT_EQ(info["bridgePort"], 21213);
  EXPECT_EQ(info["bridgeOk"], true);
  EXPECT_EQ(info["version"], "0.0.0-fake");
  std::string token = info["token"];
  EXPECT_EQ(token.size(), 64u);
  auto p = info["pid"].get<uint32_t>();
  EXPECT_EQ(stdin_log(p).substr(0, 71), "TOKEN|" + token + "\n");
  std::ifstream started(data() / ("started-" + std::to_string(p)));
  std::string parent, argc;
  std::getline(started, parent);
  std::getline(started, argc);
  EXPECT_EQ(parent, "1");
  EXPECT_EQ(argc, "1");
  // A second start answers the same helper at once.
  EXPECT_EQ(start().value()["pid"], p);
}

TEST_F(LiveProcessTest, ReadyWithTextThatIsNotJson) {
  ::setenv("TVX_FAKE_LIVE", "out:READY|{not json", 1);
  auto out = start();
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["ready"], true);
  for (const char* k : {"ctrlPort", "overlayPort", "bridgePort", "bridgeOk", "overlayOk", "version"})
    EXPECT_TRUE(out.value()[k].is_null()) << k;
}

TEST_F(LiveProcessTest, ExitBeforeReadyFailsTheWaitingStartAtOnce) {
  make_helper(600000);  // only an exit can end this wait in time
  ::setenv("TVX_FAKE_LIVE", "out:starting;err:bad things;exit:3", 1);
  // The async policy matters: a deferred task would make wait_for return deferred and never ready.
  auto pending = std::async(std::launch::async, [&] { return start(); });
  ASSERT_EQ(pending.wait_for(kDeadline), std::future_status::ready);
  auto out = pending.get();
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "ระบบไลฟ์หยุดทำงาน (code 3)");
  auto info = helper_->info();
  EXPECT_EQ(info["running"], false);
  EXPECT_EQ(info["lastError"], "ระบบไลฟ์หยุดทำงาน (code 3)");
}

TEST_F(LiveProcessTest, NeverReadyIsStoppedAfterTheWait) {
  make_helper(300);
  ::setenv("TVX_FAKE_LIVE", "out:still starting", 1);
  auto out = start();
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), kNotResponding);
  EXPECT_EQ(helper_->info()["lastError"], kNotResponding);
  EXPECT_EQ(helper_->info()["running"], false);
  // The stand-in it started is gone.
  for (auto& entry : fs::directory_iterator(data())) {
    auto name = entry.path().filename().string();
    if (name.rfind("started-", 0) != 0) continue;
    uint32_t p = std::stoul(name.substr(8));
    EXPECT_TRUE(wait_until([&] { return !alive(p); })) << p;
  }
}

TEST_F(LiveProcessTest, RestartGivesANewHelperAndTheOldExitLeavesItAlone) {
  ASSERT_TRUE(start().is_ok());
  auto first = helper_->info();
  // The launcher's own diagnostics tell when the old helper's exit has been handled.
  auto diagnostics = root_ / "stderr.txt";
  // Descriptor 2 points at a file during the restart and is put back before the first assertion,
  // because a fatal assertion returns at once and would leave the later tests' stderr in that
  // file.
  int saved = ::dup(2);
  int file = ::open(diagnostics.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  auto out = start("restart");
  bool exit_seen = wait_until([&] {
    return test::read_file(diagnostics).find("ปิดแล้ว") != std::string::npos;
  });
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  ASSERT_TRUE(out.is_ok()) << out.error();
  ASSERT_TRUE(exit_seen);
  EXPECT_NE(out.value()["pid"], first["pid"]);
  EXPECT_NE(out.value()["token"], first["token"]);
  EXPECT_FALSE(alive(first["pid"].get<uint32_t>()));
  auto info = helper_->info();
  EXPECT_EQ(info["running"], true);
  EXPECT_EQ(info["pid"], out.value()["pid"]);
  // The old helper's exit has been handled by now, so an empty error shows that it was not charged
  // to the new one.
  EXPECT_EQ(info["lastError"], "");
}

TEST_F(LiveProcessTest, TwoStartsAtOnceShareOneHelper) {
  ::setenv("TVX_FAKE_LIVE", "sleep:300;out:READY|{\"ctrl\":7}", 1);
  auto a = std::async(std::launch::async, [&] { return start(); });
  auto b = std::async(std::launch::async, [&] { return start(); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.is_ok() && rb.is_ok());
  EXPECT_EQ(ra.value()["pid"], rb.value()["pid"]);
  int started = 0;
  for (auto& entry : fs::directory_iterator(data()))
    started += entry.path().filename().string().rfind("started-", 0) == 0;
  EXPECT_EQ(started, 1);
}

TEST_F(LiveProcessTest, StopEndsTheHelperAndAnExitCodeIsReported) {
  ASSERT_TRUE(start().is_ok());
  // Read before the stop, while the info still describes the running helper.
  uint32_t p = pid();
  helper_->stop();
  EXPECT_EQ(helper_->info()["running"], false);
  EXPECT_TRUE(wait_until([&] { return !alive(p); }));
  EXPECT_EQ(helper_->info()["lastError"], "");  // a stop is no failure

  ASSERT_TRUE(start().is_ok());
  tell(pid(), "exit:5");
  ASSERT_TRUE(wait_until([&] { return helper_->info()["running"] == false; }));
  EXPECT_EQ(helper_->info()["lastError"], "ระบบไลฟ์หยุดทำงาน (code 5)");
  // The next start clears it.
  ASSERT_TRUE(start().is_ok());
  EXPECT_EQ(helper_->info()["lastError"], "");
}

// Before a launcher update the helper stops and stays stopped: the pages ask for a new one as
// soon as theirs is gone, and one started then would run through the switch.
TEST_F(LiveProcessTest, HeldForAnUpdateItStaysStoppedUntilTheUpdateGivesUp) {
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  helper_->hold_for_update();
  EXPECT_TRUE(wait_until([&] { return !alive(p); }));
  for (const char* op : {"", "restart"}) {
    auto refused = start(op);
    ASSERT_FALSE(refused.is_ok()) << op;
    EXPECT_EQ(refused.error(), kUpdating) << op;
  }
  EXPECT_EQ(helper_->info()["running"], false);
  helper_->release_hold();
  ASSERT_TRUE(start().is_ok());
  EXPECT_EQ(helper_->info()["running"], true);
}

TEST_F(LiveProcessTest, OperationsOutsideTheTableAndTheDataFolder) {
  // The match is exact: "START" fails on its case, and "stop" is no operation here even though the
  // class has a stop method.
  for (const char* op : {"stop", "START", "x"}) {
    auto out = start(op);
    ASSERT_FALSE(out.is_ok()) << op;
    EXPECT_EQ(out.error(), kInvalidOp);
  }
  // Nothing is running at this point, so the folder operation is shown to work without a helper.
  // The callback from make_helper records the path in opened_.
  auto out = start("openDataDir");
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value(), json({{"ok", true}, {"dataDir", data().string()}}));
  EXPECT_EQ(opened_, data());
  // A non-string op starts.
  ::setenv("TVX_FAKE_LIVE", "out:READY|{}", 1);
  EXPECT_TRUE(helper_->start_command(json{{"op", 5}}).is_ok());
}

TEST_F(LiveProcessTest, MissingProgramAndMissingAppData) {
  // The same settings are changed step by step. The program stays missing throughout, so the two
  // folder errors further down also show that the folder is checked before the program is
  // launched.
  LiveSettings s;
  s.app_data = root_ / "appdata";
  s.program = root_ / "no-such-helper";
  auto missing = std::make_shared<LiveHelper>(s);
  auto out = missing->start_command(json::object());
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error().rfind(kNoProgram, 0), 0u) << out.error();
  EXPECT_NE(out.error().find("No such file"), std::string::npos);

  s.app_data.clear();
  auto nowhere = std::make_shared<LiveHelper>(s);
  out = nowhere->start_command(json::object());
  EXPECT_EQ(out.error().rfind(kNoAppData, 0), 0u) << out.error();
  EXPECT_EQ(nowhere->info()["dataDir"], "");

  test::write_file(root_ / "file", "x");  // a file where the folder should be
  // The data folder would be "file/live", which can't be created below a regular file.
  s.app_data = root_ / "file";
  out = std::make_shared<LiveHelper>(s)->start_command(json::object());
  EXPECT_EQ(out.error().rfind(kNoDataDir, 0), 0u) << out.error();
}

TEST_F(LiveProcessTest, KeyRequestsAreAnsweredInOrder) {
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  // A comma separates strokes and a plus joins keys held together: "17+65,13" gives 17 down, 65
  // down, 65 up, 17 up, then 13 down and up.
  tell(p, "out:KEY|a1|100|20|17+65,13");
  tell(p, "out:KEY|a.2|0|0|65");        // a bad id: no answer
  tell(p, "out:KEY|a3|0|0|0");
  tell(p, "out:KEY|a4|0|0|1+2+3+4+5+6+7");
  tell(p, "out:KEY|a5|||");
  tell(p, "out:KEY|a6|||66");
  // a6 was sent last, so once its answer is in the log the earlier answers are expected there too,
  // and one read of the log serves all the checks. It also shows that empty number fields are
  // accepted.
  ASSERT_TRUE(log_has(p, "KEYOK|a6"));
  std::string log = stdin_log(p);
  auto at = [&](const std::string& s) { return log.find(s); };
  EXPECT_NE(at("KEYOK|a1\n"), std::string::npos);
  EXPECT_NE(at("KEYERR|a3|bad vk\n"), std::string::npos);
  EXPECT_NE(at("KEYERR|a4|bad combo\n"), std::string::npos);
  EXPECT_NE(at("KEYERR|a5|bad key list\n"), std::string::npos);
  EXPECT_EQ(at("a.2"), std::string::npos);
  EXPECT_LT(at("KEYOK|a1"), at("KEYOK|a6"));
  auto events = key_events();
  ASSERT_GE(events.size(), 6u);
  // Only a1's six events are compared; a6 adds 66 down and up behind them.
  EXPECT_EQ(std::vector(events.begin(), events.begin() + 6),
            (std::vector<std::pair<uint8_t, bool>>{
                {17, true}, {65, true}, {65, false}, {17, false}, {13, true}, {13, false}}));
}

TEST_F(LiveProcessTest, ARefusedKeyEndsOnlyThatJobAndReleasesWhatItPressed) {
  keys_->refuse_vk = 66;
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  // 17 goes down, 66 is refused, 65 is never tried, and 17 is released. r2 then runs as usual,
  // which shows that the refusal did not stop the worker.
  tell(p, "out:KEY|r1|0|0|17+66+65");
  tell(p, "out:KEY|r2|0|0|67");
  ASSERT_TRUE(log_has(p, "KEYOK|r2")) << stdin_log(p);
  EXPECT_NE(stdin_log(p).find("KEYERR|r1|refused\n"), std::string::npos);
  EXPECT_EQ(key_events(), (std::vector<std::pair<uint8_t, bool>>{
                              {17, true}, {17, false}, {67, true}, {67, false}}));
}

TEST_F(LiveProcessTest, TheInjectorRestoresOnceTheQueueIdlesAndWhenItStops) {
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  close_gate();
  tell(p, "out:KEY|i1|0|0|65");
  tell(p, "out:KEY|i2|0|0|66");
  // i1 held at the gate inside its first key, i2 waiting behind it: no restore between them.
  ASSERT_TRUE(wait_until([&] { return helper_->info()["keyQueue"] == 1; }));
  open_gate();
  ASSERT_TRUE(log_has(p, "KEYOK|i2"));
  auto restored = [&] {
    std::lock_guard lock(keys_->mutex);
    return keys_->restored_after;
  };
  ASSERT_TRUE(wait_until([&] { return !restored().empty(); }));
  EXPECT_EQ(restored(), std::vector<size_t>{4});
  tell(p, "out:KEY|i3|0|0|67");
  ASSERT_TRUE(log_has(p, "KEYOK|i3"));
  helper_.reset();  // stops the queue: what i3 changed is restored by then, idle or not
  EXPECT_EQ(restored(), (std::vector<size_t>{4, 6}));
}

TEST_F(LiveProcessTest, KeyClearAndAFullQueue) {
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  close_gate();
  ASSERT_TRUE(helper_->send_keys("{a}").is_ok());  // the worker takes it and waits at the gate
  // The job in the worker's hands no longer counts, so 0 means {a} has been taken. Without this
  // wait it could still occupy a place and upset the exact counts below.
  ASSERT_TRUE(wait_until([&] { return helper_->info()["keyQueue"] == 0; }));
  tell(p, "out:KEY|k1|0|0|65");
  tell(p, "out:KEY|k2|0|0|65");
  ASSERT_TRUE(wait_until([&] { return helper_->info()["keyQueue"] == 2; }));
  for (int i = 2; i < 2000; ++i) ASSERT_TRUE(helper_->send_keys("{b}").is_ok()) << i;
  EXPECT_EQ(helper_->info()["keyQueue"], 2000);
  auto full = helper_->send_keys("{c}");
  ASSERT_FALSE(full.is_ok());
  EXPECT_EQ(full.error(), kQueueFull);
  tell(p, "out:KEY|k3|0|0|65");
  ASSERT_TRUE(log_has(p, std::string("KEYERR|k3|") + kQueueFull));

  auto cleared = start("keyClear");
  ASSERT_TRUE(cleared.is_ok());
  // The held {a} is not among the 2000 cleared. Comparing the dumped text also fixes the order of
  // the members.
  EXPECT_EQ(cleared.value().dump(), R"({"ok":true,"cleared":2000})");
  EXPECT_TRUE(log_has(p, "KEYERR|k1|cleared"));
  EXPECT_TRUE(log_has(p, "KEYERR|k2|cleared"));
  open_gate();
}

// No helper is started here: keys sent through the launcher itself don't need one. A pattern with
// some known keys is queued and names the rest; one with none fails.
TEST_F(LiveProcessTest, SendKeysAnswersTheQueueAndTheUnknownTokens) {
  close_gate();
  ASSERT_TRUE(helper_->send_keys("{a}").is_ok());
  ASSERT_TRUE(wait_until([&] { return helper_->info()["keyQueue"] == 0; }));
  auto out = helper_->send_keys("{foo}{1}");
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value().dump(), R"({"ok":true,"queue":1,"unknown":["foo"]})");
  EXPECT_EQ(helper_->send_keys("{foo}").error(), "ไม่รู้จักปุ่ม: foo");
  EXPECT_EQ(helper_->send_keys(std::string(2001, 'a')).error(), kPatternTooLong);
}

TEST_F(LiveProcessTest, AFloodWithoutLineFeedsIsCutAndMemoryStaysFlat) {
  auto rss_kb = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0L;
  };
  ::setenv("TVX_FAKE_LIVE", "flood:33554432;out:READY|{\"ctrl\":9}", 1);
  long before = rss_kb();
  auto out = start();
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["ctrlPort"], 9);
  EXPECT_LT(rss_kb() - before, 8 * 1024) << "32 MiB without a line feed must not be held";
}

TEST_F(LiveProcessTest, AHelperThatClosesItsInputOrDiesMidLine) {
  ::setenv("TVX_FAKE_LIVE", "out:READY|{};closein", 1);
  ASSERT_TRUE(start().is_ok());
  uint32_t p = pid();
  tell(p, "out:KEY|c1|0|0|65");  // the answer meets a closed pipe
  // An unfinished READY line is followed by the exit, so the reader meets the end of output with a
  // partial line in hand.
  tell(p, "raw:READY|{\"ctrl\":1");
  tell(p, "exit:0");
  ASSERT_TRUE(wait_until([&] { return helper_->info()["running"] == false; }));
  EXPECT_EQ(helper_->info()["lastError"], "");  // code 0 is no failure
}

}  // namespace
}  // namespace tvx::live
