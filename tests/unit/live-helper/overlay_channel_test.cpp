// The timer commands and events through the real control channel of a whole helper.
#include <gtest/gtest.h>

#include "tests/unit/live-helper/app_fixture.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live::test {
namespace {

// The defaults let frames without "t" or "e", such as command replies, simply not match instead of
// throwing.
bool is_evt(const json& f, const char* name) { return f.value("t", "") == "evt" && f.value("e", "") == name; }

TEST(OverlayTimersChannel, CommandsAnswerAndGiftsMoveTheCountdown) {
  RunningApp app;
  WsClient c(app.port());
  auto auth = c.auth(kToken);
  ASSERT_TRUE(auth);
  // The auth reply carries the state of the timers, so a page that has just connected can draw
  // them before any event arrives.
  EXPECT_EQ((*auth)["d"]["countdown"], json::parse(R"({"running":false,"timeLeft":0})"));
  EXPECT_EQ((*auth)["d"]["mission"], json::parse(R"({"active":false})"));
  EXPECT_EQ((*auth)["d"]["auction"], json::parse(R"({"active":false})"));

  // The rule names the gift as a string while the simulated gift below sends the number 5655, so
  // the two forms have to match.
  const json preset = json::parse(R"({"id":"p","name":"P","countdown":{"giftRules":[{"giftId":"5655","mode":"add","seconds":100}]}})");
  ASSERT_TRUE((*c.call("config", {{"preset", preset}, {"settings", json::object()}}))["ok"].get<bool>());

  auto started = c.call("countdown.start", {{"hours", 0}, {"minutes", 1}, {"seconds", 0}});
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["data"]["running"], true);
  // A second may pass before the answer is built, so the test sets an upper bound and not exactly
  // 60.
  EXPECT_LE((*started)["data"]["timeLeft"].get<int>(), 60);

  ASSERT_TRUE((*c.call("simulate", {{"type", "gift"}, {"giftId", 5655}, {"count", 2}}))["ok"].get<bool>());
  // Two gifts at 100 seconds each lift the remaining time from at most 60 to at most 260. A single
  // gift would reach 160 at best, so passing 200 proves that the count was multiplied in. Plain
  // ticks are skipped by read_until.
  auto moved = c.read_until([](const json& f) { return is_evt(f, "countdown") && f["d"]["timeLeft"].get<int>() > 200; });
  ASSERT_TRUE(moved);

  struct Refusal {
    const char* cmd;
    json args;
    const char* error;
  };
  // These refusals depend on the preset sent above, which has no Special Event and no wheel.
  // Adding either to it would change the answers.
  const Refusal refusals[] = {
      {"mission.start", {{"title", ""}, {"goal", 10}}, "ใส่ชื่อภารกิจก่อน"},
      {"auction.start", {{"topic", "x"}, {"minutes", 1}}, "เปิดใช้งาน Special Event ก่อน"},
      {"spin.test", {{"spinId", "missing"}}, "ไม่พบวงล้อนี้ใน Preset ที่ใช้งานอยู่"},
      {"giftJar.testGift", {{"giftId", 999999999}, {"count", 1}}, "ไม่พบของขวัญนี้ในรายการ"},
  };
  for (const auto& r : refusals) {
    auto res = c.call(r.cmd, r.args);
    // A missing reply ends the test here, because the next lines dereference it.
    ASSERT_TRUE(res) << r.cmd;
    EXPECT_FALSE((*res)["ok"].get<bool>()) << r.cmd;
    EXPECT_EQ((*res)["error"], r.error) << r.cmd;
  }

  ASSERT_TRUE((*c.call("giftJar.testGift", {{"giftId", 5655}, {"count", 999}}))["ok"].get<bool>());
  // Waiting for the event first makes sure the gift is in the jar before its figures are read.
  ASSERT_TRUE(c.read_until([](const json& f) { return is_evt(f, "giftJar"); }));
  auto figures = c.call("giftJar.get", json::object());
  ASSERT_TRUE(figures);
  // A test gift of 999 drops 60 pieces and is credited to no viewer, so the senders and the top
  // list stay empty.
  EXPECT_EQ((*figures)["data"], json::parse(R"({"pieces":60,"senders":0,"top":[]})"));

  ASSERT_TRUE((*c.call("countdown.reset", json::object()))["ok"].get<bool>());
  // Countdown events from before the reset may still be queued, so the wait is for the one that
  // says it stopped.
  ASSERT_TRUE(c.read_until([](const json& f) { return is_evt(f, "countdown") && f["d"]["running"] == false; }));
}

}  // namespace
}  // namespace tvx::live::test
