// Key injection end to end on a private X server: patterns of the pages and requests of the
// stand-in helper arrive at a real X client, in order, with their hold and gap times.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/key_table.h"
#include "host/live/live_helper.h"
#include "platform/key_injector.h"
#include "tests/e2e/live/stand_in.h"
#include "tests/e2e/live/x11_support.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
namespace fs = std::filesystem;

class KeyInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TVX_FAKE_LIVE");
    live::LiveSettings s;
    s.app_data = root_ / "appdata";
    s.program = TVX_FAKE_LIVE_HELPER;
    s.make_injector = [] { return platform::make_key_injector(); };
    helper_ = std::make_shared<live::LiveHelper>(std::move(s));
  }
  void TearDown() override { helper_.reset(); }

  fs::path data() const { return root_ / "appdata" / "live"; }
  std::string stdin_log(uint32_t pid) const { return stand_in_input(data(), pid); }
  void tell(uint32_t pid, const std::string& action) {
    ASSERT_TRUE(tell_stand_in(data(), pid, action)) << action;
  }

  TempDir root_{"tvx-keys"};
  std::shared_ptr<live::LiveHelper> helper_;
};

// Drops the times, so that order and keys can be compared exactly.
std::vector<std::pair<bool, unsigned>> presses(const std::vector<KeyEvent>& events) {
  std::vector<std::pair<bool, unsigned>> out;
  for (const auto& e : events) out.emplace_back(e.press, e.keycode);
  return out;
}

TEST_F(KeyInjectionTest, APatternArrivesAsSixCombosInOrder) {
  KeyRecorder recorder;
  auto out = helper_->send_keys("{1}{F1}{ctrl+a}{space}{up}{num5}");
  ASSERT_TRUE(out.is_ok()) << out.error();
  // These are X keysyms, turned into the keycodes that the recorded events carry.
  const unsigned one = keycode_of(0x31), f1 = keycode_of(0xffbe), ctrl = keycode_of(0xffe3),
                 a = keycode_of(0x61), space = keycode_of(0x20), up = keycode_of(0xff52),
                 kp5 = keycode_of(0xffb5);
  for (unsigned code : {one, f1, ctrl, a, space, up, kp5}) ASSERT_NE(code, 0u);
  // Five single keys give a press and a release each, and Ctrl+A gives four events: 5 * 2 + 4 =
  // 14. The modifier goes down first and comes up last.
  EXPECT_EQ(presses(recorder.wait_for(14)),
            (std::vector<std::pair<bool, unsigned>>{
                {true, one}, {false, one}, {true, f1}, {false, f1}, {true, ctrl}, {true, a},
                {false, a}, {false, ctrl}, {true, space}, {false, space}, {true, up},
                {false, up}, {true, kp5}, {false, kp5}}));
}

TEST_F(KeyInjectionTest, ARequestKeepsItsHoldAndGapAndIsAnswered) {
  KeyRecorder recorder;
  ASSERT_TRUE(helper_->start_command(json::object()).is_ok());
  uint32_t pid = helper_->info()["pid"];
  // Asks for a 100 ms hold and a 20 ms gap; "+" joins the keys of one combo and "," separates
  // combos, here Ctrl+A and then Enter.
  tell(pid, "out:KEY|a1|100|20|17+65,13");
  ASSERT_TRUE(stand_in_received(data(), pid, "KEYOK|a1"));
  auto events = recorder.wait_for(6);
  const unsigned ctrl = keycode_of(0xffe3), a = keycode_of(0x61), enter = keycode_of(0xff0d);
  // The order is checked first because the timings below rely on the positions: 1 and 2 are A down
  // and up, 3 is Ctrl up, 4 and 5 are Enter down and up.
  ASSERT_EQ(presses(events), (std::vector<std::pair<bool, unsigned>>{
                                 {true, ctrl}, {true, a}, {false, a}, {false, ctrl},
                                 {true, enter}, {false, enter}}));
  // Server times in milliseconds; the bounds leave room for scheduling jitter on a busy
  // machine but catch a hold or gap that was not kept.
  EXPECT_GE(events[2].server_ms - events[1].server_ms, 80) << "hold of Ctrl+A";
  EXPECT_GE(events[4].server_ms - events[3].server_ms, 16) << "gap after Ctrl+A";
  EXPECT_GE(events[5].server_ms - events[4].server_ms, 80) << "hold of Enter";
}

// Keysyms of the key name table's keys that the tests name.
constexpr uint32_t kF13 = 0xffca, kLetterA = 0x61, kLetterM = 0x6d;
constexpr uint8_t kVkF13 = 0x7c, kVkM = 0x4d;

bool is_marker(const KeyEvent& e) { return e.press && e.carries(kLetterM); }

// The real injector on this display, driven by KEY requests of the stand-in helper.
class KeysOnTheRealServer : public KeyInjectionTest {
 protected:
  void SetUp() override {
    KeyInjectionTest::SetUp();
    ASSERT_TRUE(helper_->start_command(json::object()).is_ok());
    pid_ = helper_->info()["pid"];
  }
  // Sends `job` (a KEY request's fields after the id), then a marker job (M); once both are
  // answered and the marker's press has reached the recorder, so has every event of the job.
  // Returns the job's events (`m_in_job`: how often the job itself presses M).
  std::vector<KeyEvent> run(KeyRecorder& recorder, const std::string& id, const std::string& job,
                            size_t m_in_job = 0) {
    recorder.clear();
    tell(pid_, "out:KEY|" + id + "|" + job);
    tell(pid_, "out:KEY|" + id + "m|0|0|" + std::to_string(kVkM));
    EXPECT_TRUE(stand_in_received(data(), pid_, "KEYOK|" + id)) << stdin_log(pid_);
    EXPECT_TRUE(stand_in_received(data(), pid_, "KEYOK|" + id + "m")) << stdin_log(pid_);
    std::vector<KeyEvent> events;
    EXPECT_TRUE(wait_until([&] {
      events = recorder.wait_for(0);
      return static_cast<size_t>(std::count_if(events.begin(), events.end(), is_marker)) > m_in_job;
    }));
    auto marker = std::find_if(events.rbegin(), events.rend(), is_marker);
    if (marker != events.rend()) events.erase(std::prev(marker.base()), events.end());
    return events;
  }
  uint32_t pid_ = 0;
};

TEST_F(KeysOnTheRealServer, AKeyTheMapLacksArrivesOnceAndTheMapIsGivenBack) {
  ASSERT_EQ(keycode_of(kF13), 0u) << "this server's map has F13: the case is not tested";
  const auto before = keyboard_map();
  KeyRecorder recorder;
  auto events = run(recorder, "f1", "40|30|" + std::to_string(kVkF13));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].press && events[0].carries(kF13)) << events[0].keycode;
  EXPECT_TRUE(!events[1].press && events[1].carries(kF13)) << events[1].keycode;
  EXPECT_EQ(events[0].keycode, events[1].keycode);
  // Given back once the queue is idle: the spare keycode carries nothing again.
  EXPECT_TRUE(wait_until([&] { return keyboard_map() == before; }));
  EXPECT_EQ(keycode_of(kF13), 0u);
}

TEST_F(KeysOnTheRealServer, EveryKeyOfTheNameTableArrives) {
  std::vector<uint8_t> vks;
  for (int vk = 1; vk < 256; ++vk)
    if (live::keysym_for_vk(static_cast<uint8_t>(vk)) != 0) vks.push_back(static_cast<uint8_t>(vk));
  for (uint8_t lock : {0x14, 0x90, 0x91}) vks.push_back(lock);  // the locks twice: left as they were
  const auto before = keyboard_map();
  KeyRecorder recorder;
  for (size_t from = 0; from < vks.size(); from += 60) {
    std::string list;
    std::vector<uint8_t> part(vks.begin() + static_cast<std::ptrdiff_t>(from),
                              vks.begin() + static_cast<std::ptrdiff_t>(std::min(vks.size(), from + 60)));
    for (uint8_t vk : part) list += (list.empty() ? "" : ",") + std::to_string(vk);
    auto events = run(recorder, "all" + std::to_string(from), "0|0|" + list,
                      static_cast<size_t>(std::count(part.begin(), part.end(), kVkM)));
    ASSERT_EQ(events.size(), 2 * part.size()) << "from vk " << int(part.front());
    for (size_t i = 0; i < part.size(); ++i) {
      const uint32_t sym = live::keysym_for_vk(part[i]);
      EXPECT_TRUE(events[2 * i].press && events[2 * i].carries(sym)) << "vk " << int(part[i]);
      EXPECT_TRUE(!events[2 * i + 1].press && events[2 * i + 1].carries(sym)) << "vk " << int(part[i]);
    }
  }
  EXPECT_TRUE(wait_until([&] { return keyboard_map() == before; }));
}

TEST_F(KeysOnTheRealServer, ALongHoldIsOnePressAndOneRelease) {
  const unsigned a = keycode_of(kLetterA);
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(key_repeats(a)) << "this server does not repeat held keys: the case is not tested";
  KeyRecorder recorder;
  auto events = run(recorder, "h1", "2000|0|65");  // well past the server's repeat delay
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].press && events[0].keycode == a);
  EXPECT_TRUE(!events[1].press && events[1].keycode == a);
  EXPECT_TRUE(key_repeats(a)) << "autorepeat of the key is back on";
}

TEST_F(KeyInjectionTest, WithoutADisplayTheRequestIsRefusedWithOurText) {
  std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(helper_->start_command(json::object()).is_ok());
  uint32_t pid = helper_->info()["pid"];
  tell(pid, "out:KEY|n1|0|0|65");
  // The result is kept and asserted only after DISPLAY is restored, since a failed ASSERT returns
  // at once and would leave later tests without a display.
  bool answered = wait_until([&] { return stdin_log(pid).find("KEYERR|n1|") != std::string::npos; });
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(answered);
  // The wait accepts any KEYERR for this id; this checks the text that goes with it.
  EXPECT_NE(stdin_log(pid).find("KEYERR|n1|กดปุ่มไม่ได้: ไม่พบหน้าจอ X"), std::string::npos)
      << stdin_log(pid);
}

}  // namespace
}  // namespace tvx::test
