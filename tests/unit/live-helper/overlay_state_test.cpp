// The countdown, coin mission, auction, gift jar and wheel rules as pure state machines
// with a frozen clock, and the wheel's draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "live-helper/overlays/coin_mission.h"
#include "live-helper/overlays/countdown.h"
#include "live-helper/overlays/gift_jar.h"
#include "live-helper/overlays/json_values.h"
#include "live-helper/overlays/auction.h"
#include "live-helper/overlays/spin_wheel.h"

namespace tvx::live {
namespace {

// ---- numbers from pages and stored files ----

// Any JSON number may arrive; those beyond 64 bits read as nothing or as the range's end, never
// through an undefined conversion.
TEST(OverlayValues, NumbersBeyondSixtyFourBits) {
  using namespace overlay_values;
  // An id too large for 64 bits gives no text, so it matches no gift, while a whole number stored
  // as a float still gives the same text as the id "5655".
  EXPECT_EQ(text_at(json{{"g", 4.4e29}}, "g", 40), "");
  EXPECT_EQ(text_at(json{{"g", -4.4e29}}, "g", 40), "");
  EXPECT_EQ(text_at(json{{"g", 5655.0}}, "g", 40), "5655");
  // Values past the range stop at the limits passed in, whether they arrive as a number or as
  // text. A fraction is cut toward zero: -2.5 reads as -2, where rounding down would give -3.
  EXPECT_EQ(whole(json(1e300), 0, 0, INT64_MAX), INT64_MAX);
  EXPECT_EQ(whole(json(-1e300), 0, INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_EQ(whole(json("9.3e18"), 0, 0, INT64_MAX), INT64_MAX);
  EXPECT_EQ(whole(json(-2.5), 7, -10, 10), -2);
}

// ---- countdown ----

TEST(Countdown, GiftRulesChangeTheTimeWhileRunning) {
  // Ids are compared as text, so "5655" and 5655 are one gift and the first rule listed for it
  // wins. The three kept rules are 5655, 7934 and "big", in the order of the list.
  const auto rules = parse_countdown_rules(json::parse(R"({"giftRules":[
      {"giftId":"5655","mode":"add","seconds":10},
      {"giftId":5655,"mode":"subtract","seconds":99},
      {"giftId":"7934","mode":"subtract","seconds":30},
      {"giftId":"big","mode":"add","seconds":1e9},
      {"mode":"add","seconds":5}]})"));
  ASSERT_EQ(rules.size(), 3u);  // the second rule of a gift and a rule without a gift are skipped
  // A rule's seconds stop at one day, 86400, so 1e9 cannot go into the multiplication by the gift
  // count.
  EXPECT_EQ(rules[2].seconds, 86400);

  struct Case {
    const char* name;
    std::string gift;
    int64_t count;
    bool changed;
    int64_t left;  // time left right after, from 60 s
  };
  // The count multiplies the rule's seconds before the limits apply: 60 + 3 * 10 = 90, 60 - 5 * 30
  // = -90 which becomes 0, and 60 + 100 * 86400 = 8640060 which is cut to 359999. Reaching zero or
  // the cap still counts as a change.
  const Case cases[] = {
      {"add per piece", "5655", 3, true, 90},
      {"subtract per piece", "7934", 1, true, 30},
      {"subtract below zero stops at zero", "7934", 5, true, 0},
      {"gift without rule", "1", 10, false, 60},
      {"capped at 99:59:59", "big", 100, true, Countdown::kMaxSeconds},
  };
  for (const auto& c : cases) {
    // A new countdown for each row keeps one row's seconds out of the next. Start and gift share
    // the time 1000, so no time has passed and the remaining seconds show the gift's effect alone.
    Countdown cd;
    cd.start(60, 1000);
    EXPECT_EQ(cd.on_gift(c.gift, c.count, rules, 1000), c.changed) << c.name;
    EXPECT_EQ(cd.state(1000).time_left, c.left) << c.name;
  }
}

TEST(Countdown, RoundsUpEndsOnceAndIgnoresGiftsWhenStopped) {
  const std::vector<CountdownRule> rules{{"1", true, 10}};
  Countdown cd;
  EXPECT_FALSE(cd.on_gift("1", 1, rules, 0));
  EXPECT_EQ(countdown_json(cd.state(0)), json::parse(R"({"running":false,"timeLeft":0})"));
  cd.start(5, 0);
  EXPECT_EQ(cd.state(100).time_left, 5);  // 4.9 s shows as 5
  // With 999 ms left the display still says 1. Rounding up means that 0 is shown only once the
  // time has really run out.
  EXPECT_EQ(cd.state(4001).time_left, 1);
  // The end is reached at exactly 5000 ms, not one millisecond before. tick reports it once and
  // stops the countdown, so the call at 6000 finds nothing left to end.
  EXPECT_FALSE(cd.tick(4999));
  EXPECT_TRUE(cd.tick(5000));
  EXPECT_FALSE(cd.tick(6000));
  EXPECT_FALSE(cd.running());
  cd.start(5, 0);
  cd.reset();
  // The time is past the old end at 5000, but reset dropped that end, so a cancelled countdown is
  // never reported as finished.
  EXPECT_FALSE(cd.tick(10000));
}

// ---- coin mission ----

MissionSetup mission(int64_t goal, int64_t seconds) {
  // The setup goes through the real parser, so these tests run with the same limits as a page's
  // request. std::get throws if the parser answers with an error text, which makes an unusable
  // goal or time fail at once.
  auto parsed = parse_mission_args({{"title", "t"},
                                    {"goal", goal},
                                    {"minutes", 0},
                                    {"seconds", seconds},
                                    {"successActions", {"ok1", "ok2"}},
                                    {"failActions", {"bad"}}});
  return std::get<MissionSetup>(parsed);
}

TEST(CoinMission, SuccessFailureAndReset) {
  CoinMission m;
  m.start(mission(100, 30), 0);
  EXPECT_FALSE(m.add_coins(60, 1000));
  EXPECT_EQ(m.view(1000)["coins"], 60);
  EXPECT_EQ(m.view(1000)["timeLeft"], 29);
  // 60 + 40 meets the goal of 100 exactly, and that is enough. The outcome comes back from the
  // very call that reached it, along with the actions the caller has to run.
  auto win = m.add_coins(40, 2000);
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->success);
  EXPECT_EQ(win->actions, (std::vector<std::string>{"ok1", "ok2"}));
  EXPECT_FALSE(m.active());
  EXPECT_FALSE(m.tick(40000));  // an ended mission does not end again

  m.start(mission(100, 30), 0);
  EXPECT_FALSE(m.tick(29999));
  auto lost = m.tick(30000);
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->success);
  EXPECT_EQ(lost->actions, std::vector<std::string>{"bad"});

  m.start(mission(100, 30), 0);
  // 500 coins would pass the goal, but the mission ended at 30000. add_coins looks at the time
  // first, so a gift that arrives before the next tick cannot turn a lost mission into a won one.
  auto late = m.add_coins(500, 31000);  // the time ran out before this gift counted
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->success);

  m.start(mission(100, 30), 0);
  // A reset reports an outcome so that pages can clear their display, but it carries no actions:
  // neither the success list nor the fail list may run. Without an active mission there is nothing
  // to report.
  auto stopped = m.reset();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(mission_done_json(*stopped), json::parse(R"({"success":false,"reset":true})"));
  EXPECT_TRUE(stopped->actions.empty());
  EXPECT_FALSE(m.reset());

  m.start(mission(100, 0), 0);  // no time set: only the goal ends it
  EXPECT_FALSE(m.tick(1'000'000'000));
  EXPECT_TRUE(m.active());
}

TEST(CoinMission, ArgumentsTable) {
  struct Case {
    json args;
    std::string error;
    int64_t goal, duration;
  };
  // A goal that is no number falls back to 1000, and one below 1 becomes 1. Minutes stop at 1440
  // and seconds at 59, each on its own, so the longest mission is 86459 s. Fractions are cut and
  // digits in text are accepted. The error asks for a mission title.
  const Case cases[] = {
      {{{"title", "  "}}, "ใส่ชื่อภารกิจก่อน", 0, 0},
      {json::object(), "ใส่ชื่อภารกิจก่อน", 0, 0},
      {{{"title", "x"}, {"goal", "abc"}, {"minutes", 5}}, "", 1000, 300},
      {{{"title", "x"}, {"goal", -5}, {"minutes", 9999}, {"seconds", 99}}, "", 1, 1440 * 60 + 59},
      {{{"title", "x"}, {"goal", 2.7}, {"seconds", "12"}}, "", 2, 12},
  };
  for (const auto& c : cases) {
    auto parsed = parse_mission_args(c.args);
    // Rows with an error leave goal and duration at 0. They must be skipped here, since std::get
    // would throw for a setup that the parser did not return.
    if (!c.error.empty()) {
      EXPECT_EQ(std::get<std::string>(parsed), c.error) << c.args;
      continue;
    }
    const auto& setup = std::get<MissionSetup>(parsed);
    EXPECT_EQ(setup.goal, c.goal) << c.args;
    EXPECT_EQ(setup.duration_s, c.duration) << c.args;
  }
}

// ---- auction ----

TEST(Auction, TopThreeByCoinsWithinTheTime) {
  // Coins add up per sender id, giving Ben 300, Ann 100 + 150 = 250, and Cat and Dan 200 each for
  // the one place left. The event lasts 60 s, and a gift at exactly 60000 ms is already outside
  // it, or the 1000 coins would lead the list.
  Auction ev;
  ev.start({"Prize", "", 60}, 0);
  ev.add("a", "Ann", "", 100, 1000);
  ev.add("b", "Ben", "", 300, 2000);
  ev.add("c", "Cat", "", 200, 3000);
  ev.add("d", "Dan", "", 200, 4000);  // ties with Cat, who got there first
  ev.add("a", "Ann", "", 150, 5000);  // Ann now 250
  ev.add("e", "", "", 1000, 60000);   // too late
  EXPECT_FALSE(ev.tick(59999));
  auto done = ev.tick(60000);
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["topic"], "Prize");
  const auto& top = (*done)["topSenders"];
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]["name"], "Ben");
  EXPECT_EQ(top[1]["name"], "Ann");
  EXPECT_EQ(top[1]["coins"], 250);
  EXPECT_EQ(top[2]["name"], "Cat");
  EXPECT_FALSE(ev.tick(70000));

  ev.start({"Empty", "", 10}, 0);
  // An event without gifts ends with an empty array, not null. It also shows that start clears the
  // senders of the event before, since Ben, Ann and Cat are not carried over.
  EXPECT_EQ((*ev.tick(10000))["topSenders"], json::array());
  ev.start({"Cancelled", "", 10}, 0);
  ev.add("a", "Ann", "", 5, 1);
  ev.reset();
  EXPECT_FALSE(ev.tick(20000));  // a cancelled event reports nothing
}

TEST(Auction, ArgumentsTable) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    json args;
    std::string error;  // empty: accepted
  };
  // The picture may be left empty, but otherwise it has to be a base64 data URL of an accepted
  // image type. Web addresses, SVG, which can hold script, and characters outside the base64
  // alphabet get the same error. The oversized row is longer than kMaxAuctionImage by the length
  // of the PNG text.
  const Case cases[] = {
      {{{"topic", "Win"}, {"imagePath", png}, {"minutes", 1}}, ""},
      {{{"topic", "Win"}, {"imagePath", ""}, {"minutes", 1}}, ""},
      {{{"topic", " "}, {"minutes", 1}}, "ใส่หัวข้อกิจกรรมก่อน"},
      {{{"topic", "Win"}, {"imagePath", "https://evil.example/x.png"}, {"minutes", 1}}, "รูปของรางวัลต้องเป็นไฟล์รูปภาพ"},
      {{{"topic", "Win"}, {"imagePath", "data:image/svg+xml;base64,PHN2Zz4="}, {"minutes", 1}}, "รูปของรางวัลต้องเป็นไฟล์รูปภาพ"},
      {{{"topic", "Win"}, {"imagePath", "data:image/png;base64,AA\"><script>"}, {"minutes", 1}}, "รูปของรางวัลต้องเป็นไฟล์รูปภาพ"},
      {{{"topic", "Win"}, {"imagePath", png + std::string(kMaxAuctionImage, 'A')}, {"minutes", 1}},
       "รูปของรางวัลใหญ่เกินไป (ไม่เกิน 1500 KB)"},
      {{{"topic", "Win"}, {"minutes", 0}, {"seconds", 0}}, "ตั้งเวลากิจกรรมก่อน"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_auction_args(c.args);
    if (c.error.empty()) {
      // The row with the oversized picture would fill the log with its base64 text, so a failure
      // prints only the first 120 characters.
      EXPECT_TRUE(std::holds_alternative<AuctionSetup>(parsed)) << c.args.dump().substr(0, 120);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args.dump().substr(0, 120);
      EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
  }
}

// ---- gift jar ----

TEST(GiftJar, DropsSendersCapsAndSurvivesAFileRoundTrip) {
  GiftJar jar;
  const JarPiece rose{5655, "https://cdn/rose.png", 1};
  const JarPiece lion{6369, "javascript:alert(1)", 29999};
  // 500 roses drop only kMaxDrop pieces, but the sender is credited for all of them: Amy gets 500
  // * 1 coins. The cap limits what is drawn, not what was given.
  EXPECT_EQ(jar.drop(rose, 500, "amy", "Amy").size(), static_cast<std::size_t>(GiftJar::kMaxDrop));
  jar.drop(lion, 1, "bob", "Bob");
  jar.drop(rose, 3);  // a test: no sender
  // 60 + 1 + 3 = 64 pieces. The drop without a sender adds pieces but no third sender, and it
  // leaves Bob as the last giver further down.
  EXPECT_EQ(jar.figures(), json::parse(R"({"pieces":64,"senders":2,"top":[{"n":"Bob","c":29999},{"n":"Amy","c":500}]})"));
  const json contents = jar.contents();
  // Index 60 is the lion, right after the sixty roses. Its piece still falls, but with an empty
  // picture address.
  EXPECT_EQ(contents["pieces"][60]["i"], "");  // only http(s) pictures reach the overlay
  EXPECT_EQ(contents["last"]["n"], "Bob");
  EXPECT_EQ(contents["top"]["n"], "Bob");

  const GiftJar again = GiftJar::from_file(jar.to_file());
  EXPECT_EQ(again.figures(), jar.figures());
  EXPECT_EQ(again.contents(), jar.contents());

  // 64 + 20 * 60 = 1264 pieces would be in the jar by now. The total stays at kMaxPieces however
  // often gifts drop.
  for (int i = 0; i < 20; ++i) jar.drop(rose, 60);
  EXPECT_EQ(jar.pieces(), GiftJar::kMaxPieces);
  jar.clear();
  EXPECT_EQ(jar.figures(), json::parse(R"({"pieces":0,"senders":0,"top":[]})"));

  // Unreadable text, the wrong JSON type and senders without a usable key all give an empty jar
  // instead of an exception, so a damaged file cannot stop the start.
  for (const char* broken : {"", "not json", "[]", R"({"pieces":"x","senders":[{"k":""},{"n":"no key"},5]})"}) {
    EXPECT_EQ(GiftJar::from_file(broken).pieces(), 0u) << broken;
    EXPECT_EQ(GiftJar::from_file(broken).senders(), 0u) << broken;
  }
}

// ---- wheel triggers ----

std::vector<Wheel> wheels_from(const char* spin_roulettes) {
  return parse_wheels(json{{"spinRoulettes", json::parse(spin_roulettes)}});
}

TEST(SpinWheel, ParseKeepsOnlyUsableTriggersAndItems) {
  // Of the triggers, t2 is switched off, t4 has an unknown type and t5 names no gift. Of the
  // items, i2 changes nothing with its 0 and i4 has no action to run. The command is trimmed, cut
  // to its first word and lowercased, and the 5e9 of i5 stops at a million.
  const auto wheels = wheels_from(R"([
    {"id":"w","name":"W","triggers":[{"id":"t1","type":"gift","giftId":5655},{"id":"t2","type":"follow","enabled":false},
      {"id":"t3","type":"chat_cmd","command":"  !GO now"},{"id":"t4","type":"dance"},{"id":"t5","type":"gift"}],
     "items":[{"id":"i1","type":"win","value":5},{"id":"i2","type":"win","value":0},{"id":"i3","type":"action","actionId":"a"},
      {"id":"i4","type":"action"},{"id":"i5","type":"win","value":5e9}]},
    {"name":"no id"}, 7])");
  ASSERT_EQ(wheels.size(), 1u);
  ASSERT_EQ(wheels[0].triggers.size(), 2u);
  EXPECT_EQ(wheels[0].triggers[0].gift_id, "5655");
  EXPECT_EQ(wheels[0].triggers[1].command, "!go");
  ASSERT_EQ(wheels[0].items.size(), 3u);
  EXPECT_EQ(wheels[0].items[2].value, 1'000'000);
  // An object in place of the list gives no wheels rather than an error.
  EXPECT_TRUE(wheels_from("{}").empty());
}

TEST(SpinWheel, TriggerTable) {
  using K = TriggerInput::Kind;
  // Each wheel but the last is named after what sets it off, so the returned wheel ids show which
  // trigger fired. Their items carry no id, and the wheels still spin.
  const auto wheels = wheels_from(R"([
    {"id":"gift","triggers":[{"id":"g","type":"gift","giftId":"5655"}],"items":[{"type":"win","value":1}]},
    {"id":"like","triggers":[{"id":"l","type":"like","count":50}],"items":[{"type":"win","value":1}]},
    {"id":"shared","triggers":[{"id":"s","type":"like_shared","count":100}],"items":[{"type":"win","value":1}]},
    {"id":"social","triggers":[{"id":"f","type":"follow"},{"id":"h","type":"share"}],"items":[{"type":"win","value":1}]},
    {"id":"chat","triggers":[{"id":"c","type":"chat_cmd","command":"!Spin","cooldown":10}],"items":[{"type":"win","value":1}]},
    {"id":"empty","triggers":[{"id":"e","type":"follow"}],"items":[]}])");
  struct Step {
    const char* name;
    TriggerInput in;
    int64_t at_ms;
    std::vector<std::string> spun;
  };
  auto gift = [](std::string v, std::string id, int64_t n) { return TriggerInput{K::Gift, v, id, n, 0, ""}; };
  auto like = [](std::string v, int64_t n, int64_t total = 0) { return TriggerInput{K::Like, v, "", n, total, ""}; };
  auto chat = [](std::string v, std::string text) { return TriggerInput{K::Chat, v, "", 1, 0, text}; };
  // The steps build on each other. Amy's 49 and Bob's 40 make 89 for the stream. Her next 11 bring
  // her to 60, past 50, and the stream to 100. A source total of 301 then crosses 200 and 300,
  // hence two spins. Her command at 1000 ms blocks her until 11000, and that moment itself is
  // allowed.
  const Step steps[] = {
      {"the gift spins once per piece", gift("amy", "5655", 3), 0, {"gift", "gift", "gift"}},
      {"capped per event", gift("amy", "5655", 1000), 0, std::vector<std::string>(10, "gift")},
      {"another gift", gift("amy", "1", 1), 0, {}},
      {"49 likes of one viewer", like("amy", 49), 0, {}},
      {"another viewer's likes do not add up with hers", like("bob", 40), 0, {}},
      {"her 50th like, the stream's 100th", like("amy", 11), 0, {"like", "shared"}},
      {"the source's total jumps past 300", like("cat", 1, 301), 0, {"shared", "shared"}},
      {"a follow spins; the wheel without items never", {K::Follow, "amy", "", 1, 0, ""}, 0, {"social"}},
      {"a share", {K::Share, "amy", "", 1, 0, ""}, 0, {"social"}},
      {"command, any case, first word", chat("amy", "  !SPIN please"), 1000, {"chat"}},
      {"same viewer inside the cooldown", chat("amy", "!spin"), 10999, {}},
      {"another viewer is not held back", chat("bob", "!spin"), 10999, {"chat"}},
      {"after the cooldown", chat("amy", "!spin"), 11000, {"chat"}},
      {"command inside a sentence does not count", chat("cat", "please !spin"), 20000, {}},
  };
  // One object lives through all steps because it holds the like counts and the cooldowns.
  // Reordering or removing a step changes what the later ones expect.
  WheelTriggers triggers;
  for (const auto& s : steps) {
    std::vector<std::string> spun;
    for (const auto& r : triggers.on_event(wheels, s.in, s.at_ms)) spun.push_back(r.wheel_id);
    EXPECT_EQ(spun, s.spun) << s.name;
  }
  // Without the reset, Amy's 60 likes plus 49 would cross 100 and spin the wheel again.
  triggers.reset();
  EXPECT_TRUE(triggers.on_event(wheels, like("amy", 49), 0).empty());  // a new stream counts afresh
}

// ---- the draw ----

RandomBytes scripted(std::deque<uint32_t> values) {
  // The lambda owns the queue and is mutable because each call takes one value from it, lowest
  // byte first. A script needs at least as many values as the draw will ask for, since front() on
  // an empty queue is undefined.
  return [values = std::move(values)](unsigned char* out, std::size_t n) mutable {
    ASSERT_EQ(n, 4u);
    const uint32_t v = values.front();
    values.pop_front();
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
  };
}

// A plain remainder of a 32-bit number would give the lowest slots one extra chance each, because
// 2^32 is rarely a multiple of the slot count. The scripts put values on both sides of the cut-off
// to show which are drawn again.
TEST(SpinDraw, RejectsTheUnevenTail) {
  // 2^32 = 3 * 1431655765 + 1: only 0xFFFFFFFF is redrawn for three slots.
  EXPECT_EQ(uniform_index(3, scripted({0xFFFFFFFFu, 7})), 1u);
  // 0xFFFFFFFE is the highest value accepted for three slots and lands on slot 2. If it were
  // rejected too, the script would run out.
  EXPECT_EQ(uniform_index(3, scripted({0xFFFFFFFEu})), 0xFFFFFFFEu % 3);
  // 2^32 % 10 = 6: the six top values are redrawn.
  EXPECT_EQ(uniform_index(10, scripted({0xFFFFFFFFu, 0xFFFFFFFAu, 0xFFFFFFF9u})), 0xFFFFFFF9u % 10);
  // A single slot needs no random number, so the script is empty. With no slots there is no valid
  // index to return, and the draw throws.
  EXPECT_EQ(uniform_index(1, scripted({})), 0u);
  EXPECT_THROW(uniform_index(0, scripted({})), std::invalid_argument);
}

TEST(SpinDraw, SixtyThousandSpinsAreUniformForEveryItem) {
  // These are real random bytes, so the result differs from run to run. The bounds below must stay
  // wide enough that an even draw practically never fails.
  const auto random = system_random();
  for (std::size_t n : {2u, 3u, 7u, 12u, 37u}) {
    constexpr int kSpins = 60000;
    std::vector<int> hits(n, 0);
    for (int i = 0; i < kSpins; ++i) ++hits[uniform_index(n, random)];
    const double expected = static_cast<double>(kSpins) / static_cast<double>(n);
    double chi2 = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // The squared distance is divided by the expected hits, so one limit fits every wheel size.
      // For two items 30000 hits each are expected, and an item fails once it is 924 or more away.
      const double term = (hits[k] - expected) * (hits[k] - expected) / expected;
      // One item alone this far off happens by chance about once in 10^7 runs.
      EXPECT_LT(term, 28.4) << "item " << k << " of " << n << ": " << hits[k] << " hits";
      chi2 += term;
    }
    // Whole-wheel bound: mean df, well beyond 6 standard deviations.
    const double df = static_cast<double>(n - 1);
    // The fixed 15 leaves room on small wheels, where the sum has a long upper tail. The bound is
    // about 25.9 for 2 items and about 110.4 for 37.
    EXPECT_LT(chi2, df + 7 * std::sqrt(2 * df) + 15) << n << " items";
  }
}

}  // namespace
}  // namespace tvx::live
