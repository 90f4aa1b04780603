// OverlayTimers on a real io_context with a frozen clock that the test moves: gifts from the
// bus change the countdown and the mission, commands answer as the pages expect, a spin lands
// on the drawn item and runs it through the hooks, the jar outlives the helper.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "live-helper/commands/command_context.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/overlays/overlay_timers.h"
#include "live-helper/store/data_folder.h"
#include "live-helper/store/gift_store.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/io_wait.h"

namespace tvx::live {
namespace {
using test::run_until;

// Builds the timers around recorders: bus events, page messages, actions, wins and log lines land
// in vectors that the tests read. Time comes from now_ and randomness from draw_, so only the
// waits for the io_context are real.
class OverlayTimersTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }

  // Also serves as a restart of the helper: the folder, gift store and preset stay, while bus and
  // timers are new. The old timers have to go first because they were given a reference to the old
  // bus. The recorded events are kept.
  void make() {
    timers_.reset();
    bus_ = std::make_unique<EventBus>();
    bus_->on_emit([this](const std::string& name, const json& data) { events_.push_back({name, data}); });
    OverlayTimerOptions options;
    options.clock = [this] { return now_; };
    // Hands out the bytes of draw_, lowest first, and the same ones on every call. Keep draw_
    // small: a value in the uneven tail would be rejected and drawn again without end. At most 4
    // bytes may be asked for, as a shift by 32 bits is undefined.
    options.random = [this](unsigned char* out, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(draw_ >> (8 * i));
    };
    // Real milliseconds on the io_context, kept tiny so that a test waits only briefly. They do
    // not move now_, which decides how much time has passed for the rules.
    options.tick_ms = 2;
    options.spin_ms = 5;
    options.spin_gap_ms = 1;
    options.save_delay_ms = 1;
    timers_ = std::make_unique<OverlayTimers>(io_, *bus_, config_, gifts_, folder_,
                                              [this](std::string type, std::string text) { logs_.push_back(type + " " + text); },
                                              options);
    OverlayHooks hooks;
    // Joins the action id and the viewer with "@", so a single string shows both. A mission acts
    // for no viewer and leaves the part after the "@" empty.
    hooks.run_actions = [this](const std::vector<std::string>& ids, const std::string& who) {
      for (const auto& id : ids) actions_.push_back(id + "@" + who);
    };
    hooks.add_win = [this](int64_t d) { wins_.push_back(d); };
    hooks.publish = [this](const std::string& page, const json& msg) { published_.push_back({page, msg}); };
    timers_->set_hooks(hooks);
  }

  // The preset has to be in place before the listeners run: they get no argument and can only read
  // it from the config.
  void push_config(json preset) {
    config_.preset = std::move(preset);
    for (const auto& l : config_.listeners) l();
  }

  // Publishes a gift that has already finished, so no streak has to end first. price is the
  // diamonds of one piece, and who serves as both id and shown name.
  void gift(int64_t id, int64_t count, int64_t price, std::string who = "amy") {
    FinishedGift g;
    g.gift.kind = EventKind::Gift;
    g.gift.gift_id = id;
    g.gift.diamonds = price;
    g.gift.gift_icon = "https://cdn/" + std::to_string(id) + ".png";
    g.gift.user.unique_id = who;
    g.gift.user.nickname = who;
    g.count = count;
    bus_->publish_gift(g);
  }

  // Searches from the back for the newest match. An empty result means that the event never came,
  // which differs from an event whose data is null. Check for a value before reading it where the
  // event may not have happened.
  std::optional<json> last_event(const std::string& name) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->first == name) return it->second;
    return std::nullopt;
  }
  std::optional<json> last_published(const std::string& page, const std::string& type) const {
    for (auto it = published_.rbegin(); it != published_.rend(); ++it)
      if (it->first == page && it->second.value("type", "") == type) return it->second;
    return std::nullopt;
  }

  // The order matters, since members are destroyed from the last to the first: the timers go
  // before the bus, config, io_context and stores they were given, and the temporary folder goes
  // last.
  tvx::test::TempDir dir_{"tvx-live-timers"};
  DataFolder folder_{dir_.path() / "live"};
  GiftStore gifts_{folder_};
  boost::asio::io_context io_;
  LiveConfig config_;
  std::unique_ptr<EventBus> bus_;
  std::unique_ptr<OverlayTimers> timers_;
  int64_t now_ = 1'000'000;
  uint32_t draw_ = 0;
  std::vector<std::pair<std::string, json>> events_, published_;
  std::vector<std::string> actions_, logs_;
  std::vector<int64_t> wins_;
};

TEST_F(OverlayTimersTest, CountdownFollowsGiftsAndEndsOnce) {
  push_config(json::parse(R"({"countdown":{"style":"style2","giftRules":[{"giftId":"5655","mode":"add","seconds":10},
                                                                       {"giftId":"7934","mode":"subtract","seconds":30}]}})"));
  EXPECT_FALSE(timers_->countdown_start({{"hours", 0}, {"minutes", 0}, {"seconds", 0}}).ok);
  auto started = timers_->countdown_start({{"hours", 0}, {"minutes", 1}, {"seconds", 0}});
  ASSERT_TRUE(started.ok);
  EXPECT_EQ(started.data, json::parse(R"({"running":true,"timeLeft":60})"));

  // 60 + 2 * 10 = 80. The io_context has not run yet, so the event and the page message both come
  // from within the gift call and do not wait for a tick.
  gift(5655, 2, 1);
  EXPECT_EQ(last_event("countdown"), json::parse(R"({"running":true,"timeLeft":80})"));
  EXPECT_EQ((*last_published("countdown", "state"))["timeLeft"], 80);
  EXPECT_EQ((*last_published("countdown", "state"))["style"], "style2");

  // Moving now_ alone changes nothing visible. The io_context has to run so that a tick can read
  // the new time and announce 80 - 5 = 75.
  now_ += 5000;
  ASSERT_TRUE(run_until(io_, [&] { return last_event("countdown")->at("timeLeft") == 75; }));
  json snapshot;
  timers_->add_snapshot(snapshot);
  EXPECT_EQ(snapshot["countdown"]["timeLeft"], 75);

  gift(7934, 3, 1);  // 90 s off: the countdown ends at once
  EXPECT_EQ(last_event("countdown-done"), json::parse(R"({"running":false,"timeLeft":0})"));
  // The count is taken after the gift ended the countdown and compared again 100 s later, so a
  // second report from a tick would show up.
  const auto done_count = std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.first == "countdown-done"; });
  now_ += 100000;
  io_.poll();
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.first == "countdown-done"; }), done_count);
}

TEST_F(OverlayTimersTest, MissionRunsItsActionsOnSuccessAndOnFailure) {
  const json start = {{"title", "Go"}, {"goal", 100}, {"minutes", 0}, {"seconds", 10},
                      {"successActions", {"a1"}}, {"failActions", {"f1"}}};
  auto r = timers_->mission_start(start);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data["message"], "เริ่มภารกิจแล้ว");
  // 10 pieces at 10 diamonds are 100 coins, exactly the goal, so the mission ends inside this call
  // and its actions have run before the next line.
  gift(1, 10, 10);
  EXPECT_EQ(last_event("mission-done"), json::parse(R"({"success":true,"reset":false})"));
  EXPECT_EQ(actions_, std::vector<std::string>{"a1@"});

  ASSERT_TRUE(timers_->mission_start(start).ok);
  json snapshot;
  timers_->add_snapshot(snapshot);
  EXPECT_EQ(snapshot["mission"]["active"], true);
  // The deadline, not a gift, ends this mission, so the outcome appears only once a tick has run
  // on the io_context.
  now_ += 10000;
  ASSERT_TRUE(run_until(io_, [&] { return actions_.size() == 2; }));
  EXPECT_EQ(actions_[1], "f1@");
  EXPECT_EQ(last_event("mission-done"), json::parse(R"({"success":false,"reset":false})"));

  ASSERT_TRUE(timers_->mission_start(start).ok);
  ASSERT_TRUE(timers_->mission_reset().ok);
  EXPECT_EQ(last_event("mission-done"), json::parse(R"({"success":false,"reset":true})"));
  // Still two actions: a reset tells the pages that the mission is over but runs neither list.
  EXPECT_EQ(actions_.size(), 2u);
  EXPECT_EQ(timers_->mission_start({{"title", ""}}).error, "ใส่ชื่อภารกิจก่อน");
}

TEST_F(OverlayTimersTest, AuctionCountsOnlyWhenSwitchedOn) {
  // The refusal asks to switch on Special Event first. The switch is part of the preset, so the
  // same kind of request works after push_config.
  EXPECT_EQ(timers_->auction_start({{"topic", "Prize"}, {"minutes", 1}}).error, "เปิดใช้งาน Special Event ก่อน");
  push_config(json::parse(R"({"specialEvent":{"enabled":true}})"));
  auto r = timers_->auction_start({{"topic", "Prize"}, {"imagePath", ""}, {"minutes", 1}, {"seconds", 0}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data["message"], "เริ่มกิจกรรมแล้ว");
  // Amy gives 5 * 10 = 50 and Bob 9 * 10 = 90, so Bob leads although he came later.
  gift(1, 5, 10, "amy");
  gift(1, 9, 10, "bob");
  now_ += 60000;
  ASSERT_TRUE(run_until(io_, [&] { return last_event("auction-done").has_value(); }));
  EXPECT_EQ((*last_event("auction-done"))["topSenders"][0]["name"], "bob");
  EXPECT_EQ((*last_event("auction-done"))["topSenders"][1]["coins"], 50);
}

TEST_F(OverlayTimersTest, JarCollectsWhenOnTestsCountNoSenderAndItSurvivesARestart) {
  gift(5655, 3, 1);  // jar off: nothing collected
  EXPECT_EQ(timers_->jar_get().data["pieces"], 0);
  // A changed preset sends the jar's settings to the page at once, without waiting for a gift. The
  // scale of 9 is cut to 3.0 on the way.
  push_config(json::parse(R"({"giftJar":{"enabled":true,"scale":9,"bar":"top","barPos":"bottom"}})"));
  EXPECT_EQ((*last_published("giftJar", "state"))["settings"], json::parse(R"({"enabled":true,"scale":3.0,"bar":"top","barPos":"bottom"})"));
  gift(5655, 3, 1, "amy");
  EXPECT_EQ((*last_published("giftJar", "state"))["drop"]["pieces"].size(), 3u);
  // The app event carries null, which is a recorded event and not an absent one. It only says that
  // the jar changed, and the figures come from jar_get.
  EXPECT_EQ(last_event("giftJar"), json(nullptr));

  const json rose = gifts_.catalogue().gifts()[0];
  ASSERT_TRUE(timers_->jar_test_gift({{"giftId", rose["id"]}, {"count", 999}}).ok);
  EXPECT_EQ((*last_published("giftJar", "state"))["drop"]["pieces"].size(), 60u);
  ASSERT_TRUE(timers_->jar_test().ok);
  EXPECT_FALSE(timers_->jar_test_gift({{"giftId", 424242}, {"count", 1}}).ok);
  const json figures = timers_->jar_get().data;
  // Amy is the only sender, as test drops credit nobody. Her 3 pieces and the 60 of the capped
  // test make 63, and jar_test has to add at least one more.
  EXPECT_EQ(figures["senders"], 1);
  EXPECT_GT(figures["pieces"].get<int>(), 63);

  // The save is delayed and needs the io_context, so the file must exist before the restart. The
  // rebuilt timers can take the figures only from the folder.
  ASSERT_TRUE(run_until(io_, [&] { return folder_.read(kGiftJarFile, kMaxGiftJarFile).has_value(); }));
  timers_->stop();
  make();
  EXPECT_EQ(timers_->jar_get().data, figures);
  // The io_context does not run between clearing and rebuilding, so the empty jar has to reach the
  // folder without the delayed save timer firing. Otherwise the old pieces would come back.
  ASSERT_TRUE(timers_->jar_clear().ok);
  make();
  EXPECT_EQ(timers_->jar_get().data["pieces"], 0);
}

TEST_F(OverlayTimersTest, SpinLandsOnTheDrawnItemAndRunsIt) {
  push_config(json::parse(R"({"actions":[{"id":"act","name":"Jump"}],
      "spinRoulettes":[{"id":"w1","name":"Lucky","triggers":[{"id":"t","type":"follow"}],
                        "items":[{"id":"a","type":"win","value":5},{"id":"b","type":"action","actionId":"act"},{"id":"c","type":"win","value":-3}]},
                       {"id":"bare","name":"Bare","items":[]}]})"));
  // The first request names a wheel that is not in the active preset, and the second one has no
  // items to land on. Both are refused before any draw, so the next spin still gets number 1.
  EXPECT_EQ(timers_->spin_test({{"spinId", "nope"}}).error, "ไม่พบวงล้อนี้ใน Preset ที่ใช้งานอยู่");
  EXPECT_FALSE(timers_->spin_test({{"spinId", "bare"}}).ok);

  draw_ = 2;  // the draw gives item 2: -3 Win
  ASSERT_TRUE(timers_->spin_test({{"spinId", "w1"}}).ok);
  const auto state = last_published("spin", "state");
  ASSERT_TRUE(state);
  // The page learns the result as soon as the wheel starts, because it has to stop the animation
  // on that index. Labels are filled in here: an action item shows the name of its action, a win
  // item its signed value.
  const json spin = (*state)["spin"];
  EXPECT_EQ(spin["seq"], 1);
  EXPECT_EQ(spin["index"], 2);
  EXPECT_EQ(spin["wheel"]["items"][1]["label"], "Jump");
  EXPECT_EQ(spin["wheel"]["items"][2]["label"], "-3 Win");
  EXPECT_TRUE(wins_.empty());  // nothing runs before the wheel stops
  ASSERT_TRUE(run_until(io_, [&] { return !wins_.empty(); }));
  EXPECT_EQ(wins_, std::vector<int64_t>{-3});

  // 1 % 3 = 1 picks item b. The follow takes the whole path from the bus through the trigger and
  // the draw to the hook, and the viewer's id has to survive the wait for the wheel to stop.
  draw_ = 1;  // a follower's spin lands on the action, run for that viewer
  LiveEvent follow;
  follow.kind = EventKind::Follow;
  follow.user.unique_id = "bob";
  bus_->publish_live(follow);
  ASSERT_TRUE(run_until(io_, [&] { return !actions_.empty(); }));
  EXPECT_EQ(actions_, std::vector<std::string>{"act@bob"});
}

}  // namespace
}  // namespace tvx::live
