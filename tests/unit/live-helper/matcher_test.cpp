/*
 * Checks how a JSON preset compiles into rules and which actions those rules run for gifts, likes,
 * chat and other live events. Small builders make presets and events, compile_preset turns a
 * preset into rules, and the matcher receives finished gifts through on_gift and other events
 * through on_live. The resulting runs are flattened by steps() into short text for comparison. The
 * matcher remembers likes, cooldowns and the room between calls, so the rows of a sequence table
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <map>

#include "live-helper/actions/matcher.h"
#include "live-helper/actions/preset_rules.h"

namespace tvx::live::actions {
namespace {

// The id also serves as the name and, in braces, as the command: "a" gives "{a}", which keeps the
// command from being empty and the action from being skipped.
json key_action(const std::string& id) {
  return json{{"id", id}, {"type", "key"}, {"name", id}, {"command", "{" + id + "}"}};
}

// A preset with actions a..e and the given events.
json preset_with(json events) {
  json actions = json::array();
  for (const char* id : {"a", "b", "c", "d", "e"}) actions.push_back(key_action(id));
  return json{{"actions", actions}, {"events", std::move(events)}};
}

json event(const std::string& id, const std::string& type, json extra, json immediate = json::array({"a"})) {
  json e = {{"id", id}, {"type", type}, {"immediateActions", std::move(immediate)}, {"randomActions", json::array()}};
  // Merged last, so `extra` can replace a default as well as add fields; the random choice tests
  // replace the empty "randomActions" list this way.
  e.update(extra);
  return e;
}

LiveEvent live(EventKind kind, const std::string& user) {
  LiveEvent e;
  e.kind = kind;
  // The ids derive from the name, so two events built with the same name belong to the same
  // viewer.
  e.user.user_id = "id-" + user;
  e.user.unique_id = user;
  e.user.nickname = "Nick " + user;
  return e;
}

// A `total` of 0 stands for a source that reports no stream total.
LiveEvent like(const std::string& user, int64_t count, int64_t total = 0) {
  LiveEvent e = live(EventKind::Like, user);
  e.like_count = count;
  e.total_likes = total;
  return e;
}

LiveEvent chat(const std::string& user, const std::string& text) {
  LiveEvent e = live(EventKind::Chat, user);
  e.comment = text;
  return e;
}

FinishedGift gift(const std::string& user, int64_t gift_id, int64_t count) {
  FinishedGift g;
  g.gift = live(EventKind::Gift, user);
  g.gift.gift_id = gift_id;
  // The finished count sits beside the event, not in its repeat_count, which belongs to the streak
  // steps.
  g.count = count;
  return g;
}

// The action ids a match runs, run by run: "a,a|b".
std::string steps(const MatchOutput& out) {
  std::string s;
  for (const auto& run : out.runs) {
    if (!s.empty()) s += '|';
    // Steps are indexes into the action list of the rules carried by the same output, so they must
    // be resolved there and not against another preset.
    for (std::size_t i = 0; i < run.steps.size(); ++i) s += (i ? "," : "") + out.rules->actions[run.steps[i]].id;
  }
  return s;
}

// The default pick takes the first candidate each time, which keeps random actions predictable.
Matcher matcher_for(const json& preset, Matcher::Pick pick = [](uint32_t) { return 0u; }) {
  Matcher m(std::move(pick));
  m.set_rules(compile_preset(preset));
  return m;
}

TEST(PresetRules, NormalisesOrSkipsImpossibleValues) {
  struct Case {
    const char* what;
    json preset;
    // Expected sizes after compiling; `skipped` adds up the dropped actions and the dropped
    // events.
    std::size_t actions, rules, skipped;
  };
  json thousands = json::array();
  // The ids differ, so none is dropped as a duplicate and only the limit on events can reduce the
  // number.
  for (int i = 0; i < 3000; ++i) thousands.push_back(event("e" + std::to_string(i), "follow", json::object()));
  const Case cases[] = {
      {"not an object", json::array({1, 2}), 0, 0, 0},
      {"no lists", json::object(), 0, 0, 0},
      {"lists of the wrong type", json{{"actions", "x"}, {"events", 5}}, 0, 0, 0},
      {"unknown action type, empty command, missing id, duplicate id",
       json{{"actions", json::array({json{{"id", "x"}, {"type", "sound"}, {"command", "{1}"}},
                                     json{{"id", "y"}, {"type", "key"}, {"command", "   "}},
                                     json{{"type", "key"}, {"command", "{1}"}}, key_action("a"), key_action("a"), 7})}},
       1, 0, 5},
      {"bad events", preset_with(json::array({
           event("g1", "gift", {{"condition", -5}}),              // impossible gift id
           event("g2", "gift", {{"condition", "abc"}}),           // not a number
           event("l1", "like", {{"condition", 0}}),               // count 0 would run forever
           event("l2", "like", {{"condition", -10}}),             // negative count
           event("c1", "chat_cmd", {{"command", "  "}}),          // empty command
           event("u1", "spin_roulette", json::object()),          // unknown type
           event("n1", "follow", json::object(), json::array()),  // nothing to run
           event("n2", "follow", json::object(), json::array({"zz"})),  // only unknown ids
           event("w1", "win_add", {{"condition", 5655}}, json::array()),  // WIN needs no actions
           event("ok", "gift", {{"condition", "5655"}}),          // gift id as text
           event("ok", "follow", json::object()),                 // duplicate id
           event("off", "follow", {{"enabled", false}}),          // switched off
           "junk"})),
       5, 2, 11},
      {"thousands of events", preset_with(thousands), 5, bounds::kMaxEvents, 3000 - bounds::kMaxEvents},
  };
  for (const auto& c : cases) {
    // Even a preset that is no object must yield a usable, empty rule set, as the result is
    // dereferenced without a null check. In the "bad events" case 13 entries go in, "w1" and the
    // first "ok" survive, and 11 count as skipped, the switched off one included.
    auto rules = compile_preset(c.preset);
    EXPECT_EQ(rules->actions.size(), c.actions) << c.what;
    EXPECT_EQ(rules->rules.size(), c.rules) << c.what;
    EXPECT_EQ(rules->skipped, c.skipped) << c.what;
  }
}

// Numbers out of range are pulled to the nearest bound instead of dropping the entry: a hold of -4
// becomes 0, a gap of 99999 becomes 2000 and a cooldown of 99999 becomes 3600.
TEST(PresetRules, ClampsRanges) {
  json p = {{"actions", json::array({json{{"id", "k"}, {"type", "key"}, {"command", "{1}"}, {"holdMs", -4}, {"gapMs", 99999}},
                                     json{{"id", "m"}, {"type", "mc"}, {"command", "say hi"}}})},
            {"events", json::array({json{{"id", "c"}, {"type", "chat_cmd"}, {"command", "!Jump"}, {"cooldown", 99999},
                                         {"immediateActions", {"k", "m"}}},
                                    json{{"id", "w"}, {"type", "win_minus"}, {"condition", 1}, {"winAmount", -3}},
                                    json{{"id", "l"}, {"type", "like"}, {"immediateActions", {"k"}}}})}};
  auto r = compile_preset(p);
  ASSERT_EQ(r->actions.size(), 2u);
  EXPECT_EQ(r->actions[0].hold_ms, 0);
  EXPECT_EQ(r->actions[0].gap_ms, 2000);
  EXPECT_EQ(r->actions[1].hold_ms, 40);  // defaults
  EXPECT_EQ(r->actions[1].kind, ActionKind::Minecraft);
  ASSERT_EQ(r->rules.size(), 3u);
  EXPECT_EQ(r->rules[0].cooldown_s, 3600);
  // "!Jump" is split into the prefix '!' and the lower-case word, which is what lets chat match
  // regardless of case.
  EXPECT_EQ(r->rules[0].word, "jump");
  EXPECT_EQ(r->rules[0].prefix, '!');
  // The amount stays positive even for win_minus; the event type supplies the sign, so -3 is
  // raised to 1.
  EXPECT_EQ(r->rules[1].win_amount, 1);
  EXPECT_EQ(r->rules[2].every, 50);  // a like event without a count takes the page's default
}

// Each matching event gives its own run, and the count repeats the whole action list inside that
// run. Three of gift 5655 give "a,b" three times in one run and "c" three times in the next.
TEST(Matcher, GiftsRunOncePerGiftOfTheFinishedCount) {
  auto m = matcher_for(preset_with(json::array({
      event("rose", "gift", {{"condition", 5655}}, json::array({"a", "b"})),
      event("rose2", "gift", {{"condition", 5655}}, json::array({"c"})),
      event("tiktok", "gift", {{"condition", 5269}}),
      event("off", "gift", {{"condition", 5269}, {"enabled", false}}, json::array({"e"})),
  })));
  struct Case {
    int64_t gift_id, count;
    const char* runs;
  };
  const Case cases[] = {
      {5655, 1, "a,b|c"},
      {5655, 3, "a,b,a,b,a,b|c,c,c"},
      {5269, 2, "a,a"},
      {1, 10, ""},
      {5655, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(m.on_gift(gift("amy", c.gift_id, c.count))), c.runs) << c.gift_id << "x" << c.count;
  // A huge streak is bounded.
  auto big = m.on_gift(gift("amy", 5269, 100000));
  ASSERT_EQ(big.runs.size(), 1u);
  // The event has a single action, so the number of steps equals the number of repeats and shows
  // the cap directly.
  EXPECT_EQ(big.runs[0].steps.size(), static_cast<std::size_t>(bounds::kMaxRepeats));
  EXPECT_EQ(big.runs[0].username, "amy");
  // Gift messages on the live path (streak steps) never run anything.
  LiveEvent step = live(EventKind::Gift, "amy");
  step.gift_id = 5655;
  step.repeat_count = 4;
  EXPECT_TRUE(m.on_live(step, 1000).runs.empty());
}

// Amounts of matching events are summed and multiplied by the gift count. Gift 10 matches "plus"
// with 5 and "both" with the default 1, so one gift gives 4 and three give 12; two of gift 11 give
// -4.
TEST(Matcher, WinEventsGiveADeltaAndOptionalActions) {
  auto m = matcher_for(preset_with(json::array({
      event("plus", "win_add", {{"condition", 10}, {"winAmount", 5}}, json::array()),
      event("minus", "win_minus", {{"condition", 11}, {"winAmount", 2}}, json::array({"d"})),
      event("both", "win_minus", {{"condition", 10}}, json::array()),
  })));
  struct Case {
    int64_t gift_id, count;
    int delta;
    const char* runs;
  };
  const Case cases[] = {{10, 1, 4, ""}, {10, 3, 12, ""}, {11, 2, -4, "d,d"}, {12, 1, 0, ""}};
  for (const auto& c : cases) {
    auto out = m.on_gift(gift("bo", c.gift_id, c.count));
    EXPECT_EQ(out.win_delta, c.delta) << c.gift_id;
    // An event without actions still changes the delta but adds no run, so gift 10 leaves the text
    // empty.
    EXPECT_EQ(steps(out), c.runs) << c.gift_id;
  }
}

// A like event runs once for each multiple of its condition passed by the viewer's running sum.
// Going from 25 to 49 passes 30 and 40, so "every10" runs twice, while "every25" waits for 50.
TEST(Matcher, LikesPerViewerRunAtEveryFurtherMultiple) {
  auto m = matcher_for(preset_with(json::array({event("every10", "like", {{"condition", 10}}),
                                                event("every25", "like", {{"condition", 25}}, json::array({"b"}))})));
  struct Step {
    const char* user;
    int64_t likes;
    const char* runs;
  };
  const Step seq[] = {
      {"ann", 9, ""},           // 9
      {"bob", 9, ""},           // other viewers count apart
      {"ann", 1, "a"},          // 10
      {"ann", 15, "a|b"},       // 25: 20 and the first 25
      {"ann", 0, ""},           // a message with no likes
      {"bob", 31, "a,a,a,a|b"},  // 40: 10, 20, 30, 40 and 25
      {"ann", 24, "a,a"},       // 49
  };
  // One matcher serves the whole table, so each row builds on the sums left by the rows above.
  for (const auto& s : seq) EXPECT_EQ(steps(m.on_live(like(s.user, s.likes), 0)), s.runs) << s.user << "+" << s.likes;
}

// The base is the first total minus that message's own likes: 5010 - 10 = 5000. At 5105 the stream
// has gained 105, which passes 100 and runs the action once.
TEST(Matcher, StreamLikesCountFromWhenTheHelperJoined) {
  auto m = matcher_for(preset_with(json::array({event("s", "like_shared", {{"condition", 100}})})));
  struct Step {
    const char* user;
    int64_t likes, total;
    const char* runs;
  };
  const Step seq[] = {
      {"ann", 10, 5010, ""},  // base: 5000 likes before we joined run nothing
      {"bob", 80, 5090, ""},
      {"ann", 15, 5105, "a"},  // crosses 5100
      {"cat", 5, 5000, ""},    // a total that went backwards (reordered message) changes nothing
      {"cat", 300, 0, "a,a,a"},  // no total from the source: added up
  };
  // The last row carries no total, so its 300 likes are added to the 105 already counted. The sum
  // of 405 passes 200, 300 and 400, hence three repeats.
  for (const auto& s : seq) EXPECT_EQ(steps(m.on_live(like(s.user, s.likes, s.total), 0)), s.runs) << s.likes;
  // A new room starts from zero again (without the reset, 150 would be far below the total).
  LiveEvent first = like("ann", 1, 5406);
  first.room_id = "room-1";
  EXPECT_EQ(steps(m.on_live(first, 0)), "");
  LiveEvent next = like("ann", 150, 150);
  // The changed room id triggers the reset. The new base is 150 - 150 = 0, so the 150 likes pass
  // 100 once.
  next.room_id = "room-2";
  EXPECT_EQ(steps(m.on_live(next, 0)), "a");
}

// A command written with a prefix answers to that prefix only, while one without, like "dance",
// accepts any of the four prefixes used here but not the bare word. Case and repeated spaces are
// ignored, and extra text may follow.
TEST(Matcher, ChatCommands) {
  auto m = matcher_for(preset_with(json::array({
      event("jump", "chat_cmd", {{"command", "!Jump"}}),
      event("any", "chat_cmd", {{"command", "dance"}}, json::array({"b"})),
      event("two", "chat_cmd", {{"command", "#go  Left"}}, json::array({"c"})),
      event("thai", "chat_cmd", {{"command", ".กระโดด"}}, json::array({"d"})),
  })));
  struct Case {
    const char* text;
    const char* runs;
  };
  // Matching goes by whole words from the start of the message: "!jumper" and "#go leftish" fail
  // although they begin with a command, and "say !jump" fails because the command is not first.
  const Case cases[] = {
      {"!jump", "a"},        {"!JUMP", "a"},          {"  !Jump  ", "a"},  {"!jump now please", "a"},
      {"/jump", ""},         {"jump", ""},            {"!jumper", ""},     {"say !jump", ""},
      {"!dance", "b"},       {"/dance", "b"},         {"#DANCE x", "b"},   {".dance", "b"},
      {"dance", ""},         {"#go left", "c"},       {"#GO   LEFT fast", "c"}, {"#go", ""},
      {"#go leftish", ""},   {".กระโดด", "d"},        {"!", ""},           {"", ""},
  };
  // The same viewer repeats commands at time 0 throughout, which works because none of these
  // events sets a cooldown.
  for (const auto& c : cases) EXPECT_EQ(steps(m.on_live(chat("ann", c.text), 0)), c.runs) << c.text;
}

// The cooldown is given in seconds and the clock in milliseconds, so a run at 1000 blocks "jump"
// for ann until 11000: at 10999 it is still held back, at 11000 it runs. The blocked try at 5000
// does not extend the wait. Bob has his own timer, and "free" keeps running because it has no
// cooldown.
TEST(Matcher, ChatCooldownIsPerViewerAndEvent) {
  auto m = matcher_for(preset_with(json::array({event("jump", "chat_cmd", {{"command", "!jump"}, {"cooldown", 10}}),
                                                event("free", "chat_cmd", {{"command", "!jump"}}, json::array({"b"}))})));
  struct Step {
    const char* user;
    int64_t at_ms;
    const char* runs;
  };
  const Step seq[] = {
      {"ann", 1000, "a|b"},  {"ann", 5000, "b"},  {"bob", 5000, "a|b"},
      {"ann", 10999, "b"},   {"ann", 11000, "a|b"},
  };
  for (const auto& s : seq) EXPECT_EQ(steps(m.on_live(chat(s.user, "!jump"), s.at_ms)), s.runs) << s.user << "@" << s.at_ms;
}

TEST(Matcher, FollowShareJoinAndRandomChoice) {
  // Declared before the matcher because the pick function holds a reference to it and must not
  // outlive it.
  uint32_t next = 0;
  auto m = matcher_for(preset_with(json::array({
                           event("f", "follow", {{"randomActions", {"c", "d", "e"}}}, json::array({"a", "b"})),
                           event("s", "share", {{"randomActions", {"e"}}}, json::array()),
                           event("j", "join", json::object()),
                       })),
                       [&next](uint32_t n) { return next++ % n; });
  // Immediate actions come first and one random action follows. The counter gives 0 % 3, then 1 %
  // 3, choosing "c" and then "d"; for the share event 2 % 1 is 0, its only candidate.
  EXPECT_EQ(steps(m.on_live(live(EventKind::Follow, "x"), 0)), "a,b,c");
  EXPECT_EQ(steps(m.on_live(live(EventKind::Follow, "x"), 0)), "a,b,d");
  EXPECT_EQ(steps(m.on_live(live(EventKind::Share, "x"), 0)), "e");
  EXPECT_EQ(steps(m.on_live(live(EventKind::Join, "x"), 0)), "a");
  EXPECT_EQ(steps(m.on_live(live(EventKind::Viewers, "x"), 0)), "");
  // Random choices spread over every action.
  std::map<std::string, int> seen;
  // Built without a pick function, so this part exercises the matcher's own random choice.
  Matcher r;
  r.set_rules(compile_preset(preset_with(json::array({event("f", "follow", {{"randomActions", {"a", "b", "c"}}}, json::array())}))));
  for (int i = 0; i < 300; ++i) ++seen[steps(r.on_live(live(EventKind::Follow, "x"), 0))];
  // With three even choices, 300 draws practically never miss one, so the check does not depend on
  // a seed.
  EXPECT_EQ(seen.size(), 3u);
}

// A null preset, an empty object and a preset with actions but no events must each leave a working
// matcher that matches nothing.
TEST(Matcher, NoPresetOrNoEventsRunsNothing) {
  for (const json& p : {json(nullptr), json::object(), preset_with(json::array())}) {
    auto m = matcher_for(p);
    EXPECT_TRUE(m.on_gift(gift("a", 5655, 1)).runs.empty());
    EXPECT_TRUE(m.on_live(chat("a", "!jump"), 0).runs.empty());
    EXPECT_TRUE(m.on_live(like("a", 1000), 0).runs.empty());
  }
}

TEST(Matcher, PerViewerStateIsBounded) {
  // The second argument limits how many viewers are remembered, here to two, so the third one
  // pushes out the oldest.
  Matcher m([](uint32_t) { return 0u; }, 2);
  m.set_rules(compile_preset(preset_with(json::array({event("l", "like", {{"condition", 10}})}))));
  EXPECT_EQ(steps(m.on_live(like("ann", 9), 0)), "");
  m.on_live(like("bob", 1), 0);
  m.on_live(like("cat", 1), 0);  // ann is forgotten: the oldest of three
  // Had ann's 9 likes been kept, this one would make 10 and run "a"; the empty result shows that
  // her count was dropped.
  EXPECT_EQ(steps(m.on_live(like("ann", 1), 0)), "");  // 1, not 10
}

}  // namespace
}  // namespace tvx::live::actions
