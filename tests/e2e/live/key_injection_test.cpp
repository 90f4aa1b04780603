// Key injection end to end on a private X server: patterns of the pages and requests of the
// stand-in helper arrive at a real X client, in order, with their hold and gap times.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

std::vector<std::pair<bool, unsigned>> presses(const std::vector<KeyEvent>& events) {
  std::vector<std::pair<bool, unsigned>> out;
  for (const auto& e : events) out.emplace_back(e.press, e.keycode);
  return out;
}

TEST_F(KeyInjectionTest, APatternArrivesAsSixCombosInOrder) {
  KeyRecorder recorder;
  auto out = helper_->send_keys("{1}{F1}{ctrl+a}{space}{up}{num5}");
  ASSERT_TRUE(out.is_ok()) << out.error();
  const unsigned one = keycode_of(0x31), f1 = keycode_of(0xffbe), ctrl = keycode_of(0xffe3),
                 a = keycode_of(0x61), space = keycode_of(0x20), up = keycode_of(0xff52),
                 kp5 = keycode_of(0xffb5);
  for (unsigned code : {one, f1, ctrl, a, space, up, kp5}) ASSERT_NE(code, 0u);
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
  tell(pid, "out:KEY|a1|100|20|17+65,13");
  ASSERT_TRUE(stand_in_received(data(), pid, "KEYOK|a1"));
  auto events = recorder.wait_for(6);
  const unsigned ctrl = keycode_of(0xffe3), a = keycode_of(0x61), enter = keycode_of(0xff0d);
  ASSERT_EQ(presses(events), (std::vector<std::pair<bool, unsigned>>{
                                 {true, ctrl}, {true, a}, {false, a}, {false, ctrl},
                                 {true, enter}, {false, enter}}));
  // Server times in milliseconds; the bounds leave room for scheduling jitter on a busy
  // machine but catch a hold or gap that was not kept.
  EXPECT_GE(events[2].server_ms - events[1].server_ms, 80) << "hold of Ctrl+A";
  EXPECT_GE(events[4].server_ms - events[3].server_ms, 16) << "gap after Ctrl+A";
  EXPECT_GE(events[5].server_ms - events[4].server_ms, 80) << "hold of Enter";
}

TEST_F(KeyInjectionTest, WithoutADisplayTheRequestIsRefusedWithOurText) {
  std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(helper_->start_command(json::object()).is_ok());
  uint32_t pid = helper_->info()["pid"];
  tell(pid, "out:KEY|n1|0|0|65");
  bool answered = wait_until([&] { return stdin_log(pid).find("KEYERR|n1|") != std::string::npos; });
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(answered);
  EXPECT_NE(stdin_log(pid).find("KEYERR|n1|กดปุ่มไม่ได้: ไม่พบหน้าจอ X"), std::string::npos)
      << stdin_log(pid);
}

}  // namespace
}  // namespace tvx::test
