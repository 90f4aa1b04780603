/*
 * Checks how repeated, out-of-order and oversized live events become correct counts and bus
 * events. The single stages (id window, gift streaks, running figures, clamping) are tested first
 * on their own, with times passed in as plain numbers, so no test has to wait for a real timeout.
 * A fixture then joins them in a Pipeline on a real bus and io_context and records what is
 * emitted. Raw events and finished gifts come out during the ingest call, but the figures are
 * emitted from the io loop, so a test must run the loop before it looks for them. The last tests
 * fix the JSON that pages read and the events a simulate request produces.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "live-helper/events/dedupe.h"
#include "live-helper/events/event_json.h"
#include "live-helper/events/gift_streaks.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/events/simulated_events.h"
#include "live-helper/events/stream_stats.h"
#include "live-helper/store/gift_store.h"
#include "live-helper/store/seen_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/io_wait.h"

namespace tvx::live {
namespace {

// Builds one step of a gift streak. The count is the running total of the streak, not the gifts
// new in this step, so three steps with 1, 2, 3 mean three gifts. Message id and time stay unset;
// a test that needs them sets them itself.
LiveEvent gift_step(const std::string& user, int64_t gift_id, int64_t count, bool end, bool streak = true,
                    const std::string& group = "g1") {
  LiveEvent e;
  e.kind = EventKind::Gift;
  e.user.user_id = user;
  e.user.unique_id = user;
  e.gift_id = gift_id;
  e.gift_name = "Rose";
  e.diamonds = 1;
  e.streakable = streak;
  e.repeat_count = count;
  e.repeat_end = end;
  e.group_id = group;
  return e;
}

// The order of the ids shows that a repeat renews its place. After a, b, a the window is b, a; c
// fills it and d pushes out b. If the repeated "a" had kept its old place, d would have pushed out
// "a" instead and the next "b" would be reported as seen. Empty ids are new each time and take no
// room in the window.
TEST(Deduper, RemembersAWindowOfIds) {
  Deduper d(3);
  struct Case { const char* id; bool first; };
  const Case cases[] = {{"a", true}, {"b", true}, {"a", false}, {"", true}, {"", true},
                        {"c", true}, {"d", true},  // window now d, c, a ("b" fell out)
                        {"b", true}, {"a", true}, {"d", false}};
  for (const auto& c : cases) EXPECT_EQ(d.first_time(c.id), c.first) << c.id;
  EXPECT_LE(d.size(), 3u);
}

TEST(GiftStreaks, FiveStepsThenEndGiveOneFinishedGiftOfFive) {
  // The arguments are the idle timeout in milliseconds and the number of streaks that may be open
  // at once.
  GiftStreaks s(5000, 100);
  int64_t added = 0;
  int finished = 0;
  for (int i = 1; i <= 5; ++i) {
    // Each step adds only its difference from the last total: 1-0, 2-1, up to 5-4, which sums to
    // 5. Summing the totals themselves would give 15.
    auto step = s.on_gift(gift_step("u1", 5655, i, i == 5), i * 100);
    added += step.added;
    if (step.finished) {
      ++finished;
      EXPECT_EQ(step.finished->count, 5);
    }
  }
  EXPECT_EQ(added, 5);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(s.open_count(), 0u);
  // The end message sent again (a replay with a new id) adds nothing and ends nothing.
  auto again = s.on_gift(gift_step("u1", 5655, 5, true), 700);
  // The streak is closed, yet its total of 5 is still remembered, so the repeated end adds 5-5 =
  // 0. Forgetting the total on closing would count all five gifts again.
  EXPECT_EQ(again.added, 0);
  EXPECT_FALSE(again.finished);
}

TEST(GiftStreaks, IdleStreakEndsAfterTheTimeout) {
  GiftStreaks s(5000, 100);
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(s.on_gift(gift_step("u1", 5655, i, false), 1000).finished);
  // The deadline is the last step's time plus the timeout, 1000 + 5000, and it is inclusive: 5999
  // ends nothing, 6000 does.
  EXPECT_EQ(*s.next_deadline(), 6000);
  EXPECT_TRUE(s.expire(5999).empty());
  auto done = s.expire(6000);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].count, 3);
  // A late step of that streak continues it: only the new gifts count and are announced.
  auto late = s.on_gift(gift_step("u1", 5655, 5, true), 7000);
  // The total of 3 outlives the timeout, so a late total of 5 adds 5-3 = 2. The second
  // announcement carries those 2 as well, which keeps the announced counts summing to the real 5.
  EXPECT_EQ(late.added, 2);
  ASSERT_TRUE(late.finished);
  EXPECT_EQ(late.finished->count, 2);
}

TEST(GiftStreaks, TableOfSenders) {
  struct Case {
    const char* name;
    std::vector<LiveEvent> steps;
    int64_t added;
    std::vector<int64_t> finished_counts;
  };
  // The non-streak gift finishes at once although its end flag is false. In the two-sender case u1
  // reaches 2 and u2 reaches 3, so 5 are added in total, and the finished counts are listed in the
  // order the streaks end. In the last case the step back from 3 to 2 adds 0 and does not lower
  // the remembered total; otherwise the closing 3 would add one more.
  const std::vector<Case> cases = {
      {"non-streak gift arrives once with its count", {gift_step("u1", 1, 7, false, false)}, 7, {7}},
      {"two senders keep separate streaks",
       {gift_step("u1", 1, 1, false), gift_step("u2", 1, 1, false), gift_step("u1", 1, 2, true),
        gift_step("u2", 1, 3, true)},
       5,
       {2, 3}},
      {"an end without steps is a whole streak", {gift_step("u1", 1, 4, true)}, 4, {4}},
      {"steps out of order never count backwards",
       {gift_step("u1", 1, 3, false), gift_step("u1", 1, 2, false), gift_step("u1", 1, 3, true)},
       3,
       {3}},
  };
  for (const auto& c : cases) {
    GiftStreaks s(5000, 100);
    int64_t added = 0;
    std::vector<int64_t> counts;
    for (const auto& e : c.steps) {
      // The time stands still at 0, so a streak here can end only through its steps and never
      // through the timeout.
      auto step = s.on_gift(e, 0);
      added += step.added;
      if (step.finished) counts.push_back(step.finished->count);
    }
    EXPECT_EQ(added, c.added) << c.name;
    EXPECT_EQ(counts, c.finished_counts) << c.name;
  }
}

TEST(GiftStreaks, TooManyOpenStreaksFinishTheOldest) {
  GiftStreaks s(5000, 2);
  s.on_gift(gift_step("a", 1, 1, false), 0);
  s.on_gift(gift_step("b", 1, 1, false), 0);
  s.on_gift(gift_step("c", 1, 1, false), 0);
  EXPECT_EQ(s.open_count(), 2u);
  // The third sender exceeds the limit of two, so the oldest streak is finished early. It is
  // handed out by the next expire call even though time 1 is far before its deadline of 5000; a
  // caller that skipped expire until the deadline would announce it late.
  auto done = s.expire(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].gift.user.unique_id, "a");
}

TEST(StreamStats, LikesFollowTheSourceTotalElseAddUp) {
  StreamStats s;
  LiveEvent like;
  like.kind = EventKind::Like;
  like.like_count = 10;
  s.apply(like);
  s.apply(like);
  EXPECT_EQ(s.likes, 20);
  // Once the source gives a total, it replaces adding up: the figure becomes 500, not 20 + 10 or
  // 510.
  like.total_likes = 500;
  s.apply(like);
  EXPECT_EQ(s.likes, 500);
  like.total_likes = 400;  // an older total arriving late never lowers the figure
  s.apply(like);
  EXPECT_EQ(s.likes, 500);
  LiveEvent v;
  v.kind = EventKind::Viewers;
  v.viewers = 30;
  s.apply(v);
  v.viewers = 12;
  s.apply(v);
  // Viewers is the latest value and may fall, while the peak keeps the highest one seen.
  EXPECT_EQ(s.viewers, 12);
  EXPECT_EQ(s.peak_viewers, 30);
  // An unset start time is written as null rather than as a date in 1970; a set one becomes UTC
  // with milliseconds.
  EXPECT_EQ(stats_json(s)["startedAt"], nullptr);
  s.started_at_ms = 1700000000123;
  EXPECT_EQ(stats_json(s)["startedAt"], "2023-11-14T22:13:20.123Z");
}

TEST(Sanitize, ClampsHostileValues) {
  LiveEvent e = gift_step("u", 1, -5, false);
  e.diamonds = -3;
  e.comment = std::string(5000, 'x');
  // The name is 499 + 3 = 502 bytes. A plain cut at 500 would keep one byte of the three-byte
  // letter and leave invalid UTF-8, so the whole letter goes and 499 bytes remain.
  e.user.nickname = std::string(499, 'a') + "\xE0\xB8\x81";  // a Thai letter across the cut
  sanitize(e, 42);
  EXPECT_EQ(e.repeat_count, 1);
  EXPECT_EQ(e.diamonds, 0);
  // The event had no time of its own, so it takes the one passed to sanitize.
  EXPECT_EQ(e.ts_ms, 42);
  EXPECT_EQ(e.comment.size(), 500u);
  EXPECT_EQ(e.user.nickname.size(), 499u);
  e.repeat_count = int64_t{1} << 60;
  sanitize(e, 42);
  EXPECT_EQ(e.repeat_count, 100000);
}

// Keeps what the bus emitted, in order, so tests can count events by name and read the newest one.
struct Recorded {
  std::vector<std::pair<std::string, json>> events;
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& [e, _] : events) n += e == name;
    return n;
  }
  // Returns null when no event has that name, so callers assert a count before they dereference.
  // The pointer leads into the vector and must not be kept across further emits or a clear.
  const json* last(const std::string& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  }
};

// The member order matters: each member is built from those above it, and the pipeline is
// destroyed before the io context, bus and gift store it was given.
class PipelineTest : public ::testing::Test {
 protected:
  tvx::test::TempDir dir{"tvx-live-pipeline"};
  DataFolder folder{dir.path()};
  GiftStore gifts{folder};
  boost::asio::io_context io;
  EventBus bus;
  Pipeline pipeline{io, bus, gifts};
  Recorded rec;
  void SetUp() override {
    // The handler hangs on the bus, not on one pipeline, so events of a second Pipeline on the
    // same bus are recorded too.
    bus.on_emit([this](const std::string& name, const json& d) { rec.events.emplace_back(name, d); });
  }
};

TEST_F(PipelineTest, StreakOfFiveGivesFiveRawEventsAndOneSmartGift) {
  for (int i = 1; i <= 5; ++i) {
    auto e = gift_step("u1", 5655, i, i == 5);
    // The steps need different message ids; with the same id, the later ones would be dropped as
    // replays.
    e.msg_id = "m" + std::to_string(i);
    pipeline.ingest(e);
  }
  EXPECT_EQ(rec.count("tiktok"), 5);
  ASSERT_EQ(rec.count("smart-gift"), 1);
  const json& sg = *rec.last("smart-gift");
  EXPECT_EQ(sg["count"], 5);
  EXPECT_EQ(sg["giftId"], 5655);
  EXPECT_EQ(sg["giftNameTh"], "กุหลาบ");  // from the built-in catalogue
  EXPECT_EQ(sg["cost"], 1);
  ASSERT_TRUE(test::run_until(io, [&] { return rec.count("stats") > 0; }));
  EXPECT_EQ((*rec.last("stats"))["gifts"], 5);
  EXPECT_EQ((*rec.last("stats"))["diamonds"], 5);
}

TEST_F(PipelineTest, ReplayedMessagesAfterAReconnectCountOnce) {
  LiveEvent chat;
  chat.kind = EventKind::Chat;
  chat.comment = "hi";
  chat.msg_id = "c1";
  LiveEvent like;
  like.kind = EventKind::Like;
  like.like_count = 15;
  like.msg_id = "l1";
  for (int round = 0; round < 3; ++round) {
    pipeline.ingest(chat);
    pipeline.ingest(like);
  }
  // Three rounds of two messages are six calls: two go through and four are duplicates. Likes stay
  // at 15 instead of 45.
  EXPECT_EQ(pipeline.ingested(), 2u);
  EXPECT_EQ(pipeline.duplicates(), 4u);
  EXPECT_EQ(rec.count("tiktok"), 2);
  EXPECT_EQ(pipeline.stats().chats, 1);
  EXPECT_EQ(pipeline.stats().likes, 15);
}

// A restarted helper gets the room's recent messages again from a new push connection; the ids
// it handled before the restart are in the data folder, so only the new message goes through.
TEST_F(PipelineTest, MessagesHandledBeforeARestartDoNotFireAgain) {
  auto chat = [](const std::string& id, const std::string& room) {
    LiveEvent e;
    e.kind = EventKind::Chat;
    e.comment = "hi " + id;
    e.msg_id = id;
    e.room_id = room;
    return e;
  };
  {
    // Declared before the pipeline that gets a pointer to it, so it outlives that pipeline. The
    // block ends both before the second run reads the same folder.
    SeenMessages seen(folder, nullptr);
    Pipeline before{io, bus, gifts};
    before.keep_seen(&seen);
    before.set_room("room-1", "title", 0, 0);
    before.ingest(chat("a", "room-1"));
    before.ingest(chat("b", "room-1"));
    ASSERT_TRUE(test::run_until(io, [&] { return !seen.dirty(); }));  // the delayed save ran
  }
  // Both pipelines emit on the same bus, so the first run's events must go before the second run's
  // are counted.
  rec.events.clear();
  SeenMessages seen(folder, nullptr);
  Pipeline after{io, bus, gifts};
  after.keep_seen(&seen);
  after.set_room("room-1", "title", 0, 0);
  for (const char* id : {"a", "b", "c"}) after.ingest(chat(id, "room-1"));
  EXPECT_EQ(after.ingested(), 1u);
  EXPECT_EQ(after.duplicates(), 2u);
  ASSERT_EQ(rec.count("tiktok"), 1);
  EXPECT_EQ((*rec.last("tiktok"))["data"]["comment"], "hi c");
  EXPECT_EQ(after.stats().chats, 1);
  // Simulated events are never recorded.
  ASSERT_TRUE(test::run_until(io, [&] { return !seen.dirty(); }));
  LiveEvent sim = chat("s", "room-1");
  sim.simulated = true;
  after.ingest(sim);
  // The wait above left nothing unsaved, so a dirty state here could come only from the simulated
  // event.
  EXPECT_FALSE(seen.dirty());
}

// Messages the source sent without an id: a replayed batch counts once; messages that only
// look alike (another time, another viewer, simulated ones) all count.
TEST_F(PipelineTest, ReplayedMessagesWithoutAnIdCountOnce) {
  auto chat = [](const std::string& user, int64_t ts, const std::string& text, bool simulated = false) {
    LiveEvent e;
    e.kind = EventKind::Chat;
    e.user.user_id = e.user.unique_id = user;
    e.comment = text;
    e.ts_ms = ts;
    e.simulated = simulated;
    return e;
  };
  LiveEvent like;
  like.kind = EventKind::Like;
  like.user.user_id = "u3";
  like.like_count = 15;
  like.ts_ms = 1'700'000'000'500;
  // The first two chats differ only by a millisecond, and the third differs from the first only by
  // its viewer. All four messages are therefore distinct, and twelve calls give 4 ingested and 8
  // duplicates.
  const std::vector<LiveEvent> batch = {chat("u1", 1'700'000'000'000, "hi"), chat("u1", 1'700'000'000'001, "hi"),
                                        chat("u2", 1'700'000'000'000, "hi"), like};
  for (int round = 0; round < 3; ++round)
    for (const auto& e : batch) pipeline.ingest(e);
  EXPECT_EQ(pipeline.ingested(), 4u);
  EXPECT_EQ(pipeline.duplicates(), 8u);
  EXPECT_EQ(pipeline.stats().chats, 3);
  EXPECT_EQ(pipeline.stats().likes, 15);
  // Simulated messages have neither id nor replays: each one counts.
  for (int i = 0; i < 3; ++i) pipeline.ingest(chat("test", 1'700'000'000'000, "same", true));
  EXPECT_EQ(pipeline.stats().chats, 6);
}

TEST_F(PipelineTest, StatsAreCoalesced) {
  LiveEvent like;
  like.kind = EventKind::Like;
  like.like_count = 1;
  // These likes have neither id nor time and are otherwise identical, yet all 200 must count:
  // without those there is nothing to tell a replay by. The loop does not run in between, so the
  // changes gather into one stats event.
  for (int i = 0; i < 200; ++i) pipeline.ingest(like);
  ASSERT_TRUE(test::run_until(io, [&] { return rec.count("stats") > 0; }));
  EXPECT_EQ(rec.count("stats"), 1);
  EXPECT_EQ((*rec.last("stats"))["likes"], 200);
  EXPECT_EQ(rec.count("log"), 200);
  EXPECT_EQ(pipeline.logs_json().size(), 200u);
}

TEST_F(PipelineTest, NewUserStartsFreshFiguresAndStatusIsEmitted) {
  pipeline.set_status({"connected", "alice", ""});
  LiveEvent follow;
  follow.kind = EventKind::Follow;
  pipeline.ingest(follow);
  EXPECT_EQ(pipeline.stats().follows, 1);
  pipeline.set_status({"connecting", "bob", ""});
  // The change of username clears the figures, so bob does not inherit alice's follow.
  EXPECT_EQ(pipeline.stats().follows, 0);
  ASSERT_EQ(rec.count("status"), 2);
  EXPECT_EQ((*rec.last("status"))["username"], "bob");
}

TEST_F(PipelineTest, LeavingConnectedFinishesOpenStreaks) {
  pipeline.set_status({"connected", "alice", ""});
  pipeline.ingest(gift_step("u1", 5655, 1, false));
  pipeline.ingest(gift_step("u1", 5655, 2, false));
  EXPECT_EQ(rec.count("smart-gift"), 0);
  // The username stays the same and no end step or timeout occurs, so the change of state alone
  // finishes the streak. Its count is the last total, 2, not the sum 1 + 2.
  pipeline.set_status({"not_live", "alice", ""});
  ASSERT_EQ(rec.count("smart-gift"), 1);
  EXPECT_EQ((*rec.last("smart-gift"))["count"], 2);
}

TEST(TikTokEventJson, CarriesWhatVoicesAndSoundsRead) {
  const GiftCatalogue catalogue = builtin_gifts();
  auto gift = gift_step("u1", 5655, 3, false);
  gift.user.nickname = "Nick";
  const json g = tiktok_event_json(gift, catalogue);
  EXPECT_EQ(g["type"], "gift");
  for (const char* key : {"uniqueId", "nickname", "profilePictureUrl", "giftId", "giftName", "giftType",
                          "repeatCount", "repeatEnd", "diamondCount"}) {
    EXPECT_TRUE(g["data"].contains(key)) << key;
  }
  // The gift was built as streakable, which is written as type 1.
  EXPECT_EQ(g["data"]["giftType"], 1);
  LiveEvent chat;
  chat.kind = EventKind::Chat;
  chat.comment = "!jump";
  const json c = tiktok_event_json(chat, catalogue);
  EXPECT_EQ(c["type"], "chat");
  EXPECT_EQ(c["data"]["comment"], "!jump");
  EXPECT_TRUE(c["data"].contains("isModerator"));
  LiveEvent join;
  join.kind = EventKind::Join;
  // The name on the wire differs from the enum: a Join goes out as "member".
  EXPECT_EQ(tiktok_event_json(join, catalogue)["type"], "member");
}

TEST(LogEntries, CarryTheirSentenceKeyValuesAndGiftId) {
  const GiftCatalogue catalogue = builtin_gifts();
  auto of = [](EventKind kind) {
    LiveEvent e;
    e.kind = kind;
    e.user.unique_id = "ann";
    e.like_count = 15;
    e.comment = "hello";
    return e;
  };
  // The key is a sentence with placeholders that a page can translate, vals fills them, and text
  // is the finished Thai line. A sentence without placeholders still has an empty vals object,
  // which is not the same as having none.
  struct Case {
    EventKind kind;
    json key;  // null: none
    json vals;
    const char* text;
  };
  const Case cases[] = {
      {EventKind::Like, "กดหัวใจ {a} ครั้ง", {{"a", 15}}, "กดหัวใจ 15 ครั้ง"},
      {EventKind::Follow, "ติดตามแล้ว", json::object(), "ติดตามแล้ว"},
      {EventKind::Share, "แชร์ไลฟ์แล้ว", json::object(), "แชร์ไลฟ์"},
      {EventKind::Join, "เข้าห้องไลฟ์", json::object(), "เข้าห้องไลฟ์"},
      {EventKind::StreamEnd, "ไลฟ์จบแล้ว", json::object(), "ไลฟ์จบแล้ว"},
      {EventKind::Chat, nullptr, nullptr, "hello"},  // the viewer's own words: never translated
  };
  for (const auto& c : cases) {
    auto e = log_entry_for(of(c.kind));
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ((*e)["text"], c.text);
    // A missing field reads as null here, so the chat row passes only if its entry has no key or a
    // null one.
    EXPECT_EQ(e->value("key", json(nullptr)), c.key) << c.text;
    EXPECT_EQ(e->value("vals", json(nullptr)), c.vals) << c.text;
  }
  // A finished gift: the Thai line as before, and what a page needs to name it itself.
  FinishedGift f;
  f.gift = gift_step("u1", 5655, 3, true);
  // The announced count is a field of its own and can differ from the gift's repeat_count, as when
  // a late step continues an expired streak.
  f.count = 3;
  const json g = log_entry_for(f, catalogue);
  EXPECT_EQ(g["text"], "ส่ง กุหลาบ x3");
  EXPECT_EQ(g["key"], "ส่ง {a} x{b}");
  EXPECT_EQ(g["vals"], json({{"a", "กุหลาบ"}, {"b", 3}}));
  EXPECT_EQ(g["giftId"], 5655);
}

TEST(SimulatedEvents, Table) {
  const GiftCatalogue catalogue = builtin_gifts();
  struct Case {
    json args;
    std::size_t events;  // 0 = refused
    EventKind kind;
  };
  // For a gift or like the count goes into a single event, while share and join produce one event
  // per count, capped at 100 even for a billion. A gift id may also come as a string, but it must
  // be in the catalogue.
  const Case cases[] = {
      {{{"type", "gift"}, {"giftId", 5655}, {"count", 5}}, 1, EventKind::Gift},
      {{{"type", "gift"}, {"giftId", "5655"}}, 1, EventKind::Gift},
      {{{"type", "gift"}, {"giftId", 1}}, 0, EventKind::Gift},  // not in the catalogue
      {{{"type", "gift"}}, 0, EventKind::Gift},
      {{{"type", "like"}, {"count", 10}}, 1, EventKind::Like},
      {{{"type", "follow"}, {"count", 1}}, 1, EventKind::Follow},
      {{{"type", "share"}, {"count", 3}}, 3, EventKind::Share},
      {{{"type", "join"}, {"count", 1e9}}, 100, EventKind::Join},
      {{{"type", "chat"}, {"comment", "  "}}, 1, EventKind::Chat},
      {{{"type", "dance"}}, 0, EventKind::Chat},
  };
  for (const auto& c : cases) {
    auto r = simulated_events(c.args, catalogue);
    // A refusal is returned as a string in place of the events; the kind in such a row is only a
    // filler and is not compared.
    if (c.events == 0) {
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.args;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::vector<LiveEvent>>(r)) << c.args;
    const auto& evs = std::get<std::vector<LiveEvent>>(r);
    ASSERT_EQ(evs.size(), c.events) << c.args;
    EXPECT_EQ(evs[0].kind, c.kind) << c.args;
    EXPECT_TRUE(evs[0].simulated);
  }
  auto gift = std::get<std::vector<LiveEvent>>(simulated_events({{"type", "gift"}, {"giftId", 5655}, {"count", 5}}, catalogue));
  EXPECT_EQ(gift[0].repeat_count, 5);
  EXPECT_TRUE(gift[0].repeat_end);
  // A simulated gift is a finished non-streak gift, so all 5 are announced at once without waiting
  // for an end step or the timeout.
  EXPECT_FALSE(gift[0].streakable);
  auto chat = std::get<std::vector<LiveEvent>>(simulated_events({{"type", "chat"}}, catalogue));
  EXPECT_EQ(chat[0].comment, "สวัสดีครับ");
}

}  // namespace
}  // namespace tvx::live
