// The overlay modules: the WIN record, the Top lists and the Gift Stack as pure tables, then
// through the helper's commands, bus and data folder.
#include <gtest/gtest.h>

#include "live-helper/overlays/gift_stack.h"
#include "live-helper/overlays/top_list.h"
#include "live-helper/overlays/win_module.h"
#include "live-helper/overlays/win_record.h"
#include "live-helper/overlays/wish_board_module.h"
#include "tests/unit/live-helper/app_fixture.h"

namespace tvx::live {
namespace {

using namespace overlays;

TEST(WinRecord, UpdatesTakeKnownFieldsClamped) {
  const json base = win_defaults();
  // Out-of-range numbers are clamped and fractions rounded: a font size of 3 becomes 10, 99999
  // becomes 1000, and a stroke width of 7.6 becomes 8. A value of the wrong kind, an unlisted font
  // or a colour such as "red;}" leaves the field at its default.
  struct Case {
    json change;
    const char* field;
    json want;
  };
  const std::vector<Case> cases = {
      {{{"maxScore", 25}}, "maxScore", 25},
      {{{"fontSize", 3}}, "fontSize", 10},
      {{{"fontSize", 99999}}, "fontSize", 1000},
      {{{"strokeWidth", 0}}, "strokeWidth", 1},
      {{{"strokeWidth", 7.6}}, "strokeWidth", 8},
      {{{"gap", -5}}, "gap", 0},
      {{{"fontFamily", "Kanit"}}, "fontFamily", "Kanit"},
      {{{"fontFamily", "Comic Sans"}}, "fontFamily", "Komika Axis"},
      {{{"colorPositive", "#abc"}}, "colorPositive", "#abc"},
      {{{"colorPositive", "red;}"}}, "colorPositive", "#00ff00"},
      {{{"textStroke", "no"}}, "textStroke", true},
      {{{"colorReachedEnabled", true}}, "colorReachedEnabled", true},
      {{{"hotkeyPlus", "Ctrl+Numpad1"}}, "hotkeyPlus", "Ctrl+Numpad1"},
      {{{"hotkeyPlus", std::string(100, 'x')}}, "hotkeyPlus", ""},
      {{{"currentScore", 5e15}}, "currentScore", kWinScoreLimit},
  };
  // apply_win_update returns a new record, so the cases all start from the same defaults and
  // cannot affect one another.
  for (const auto& c : cases) EXPECT_EQ(apply_win_update(base, c.change)[c.field], c.want) << c.change.dump();
  EXPECT_FALSE(apply_win_update(base, {{"evil", 1}}).contains("evil"));
  // Stored data that is not an object yields the defaults, so a damaged file still gives a usable
  // record.
  EXPECT_EQ(normalise_win("garbage"), win_defaults());
  // The score may go below zero.
  EXPECT_EQ(add_to_score(base, -3)["currentScore"], -3);
  // Adding at the limit stays at the limit, so repeated additions cannot run past it.
  EXPECT_EQ(add_to_score(apply_win_update(base, {{"currentScore", kWinScoreLimit}}), 5)["currentScore"], kWinScoreLimit);
}

TEST(TopListTable, OrdersByAmountThenWhoReachedItFirst) {
  // The list holds three viewers, which makes the bound easy to reach below.
  TopList list(3);
  list.add("a", "A", "", 50);
  list.add("b", "B", "", 80);
  list.add("c", "C", "", 50);
  list.add("a", "A2", "pic", 10);  // a: 60
  list.add("", "nobody", "", 999);  // no user name: not ranked
  list.add("d", "D", "", 0);        // nothing to add
  // Asking for ten returns the three that are held. The order is b with 80, a with 50 + 10 = 60,
  // then c with 50. The name shown for a is the one from its latest entry.
  auto top = list.top(10);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].unique_id, "b");
  EXPECT_EQ(top[1].unique_id, "a");
  EXPECT_EQ(top[1].nickname, "A2");
  EXPECT_EQ(top[2].unique_id, "c");
  list.add("e", "E", "", 1);  // past the bound: the smallest is forgotten
  EXPECT_EQ(list.size(), 3u);
  // With e at 1 against c at 50, the newcomer itself is the one dropped.
  EXPECT_EQ(list.top(10).back().unique_id, "c");

  TopList copy;
  copy.load_file(list.to_file());
  EXPECT_EQ(copy.to_json("coins", 10), list.to_json("coins", 10));
  // Loading replaces what the list held, so the three viewers from before are gone. An entry that
  // is not an object, has a numeric id or has its amount as text is skipped.
  copy.load_file(json{{"entries", json::array({1, {{"uniqueId", 5}}, {{"uniqueId", "x"}, {"amount", "9"}}})}});
  EXPECT_EQ(copy.size(), 0u);
}

TEST(GiftStackTable, SettingsAndShownCards) {
  // The empty item and "x9 40" leave nothing behind, and the good numbers around them are kept.
  EXPECT_EQ(parse_skip_rows("2, 3,,x9 40", 4), (std::set<int64_t>{2, 3}));
  auto s = gift_stack_settings(json{{"giftStack",
                                     {{"enabled", true}, {"baseThreshold", 50}, {"cols", 500}, {"rows", 0},
                                      {"excludedGifts", {"7", 8}}, {"colorTiers", json::array()}}}});
  // The grid is clamped at both ends: 500 columns become 30, and 0 rows become 1.
  EXPECT_EQ(s.cols, 30);
  EXPECT_EQ(s.rows, 1);
  EXPECT_EQ(s.color_tiers, default_color_tiers());  // empty before the first setup = defaults
  // Gift ids are kept as strings whether the preset wrote "7" or 8, so later lookups need one
  // form.
  EXPECT_EQ(s.excluded, (std::set<std::string>{"7", "8"}));
  // With colorTiersInit set, an empty list is the user's own choice and must not be filled with
  // defaults again.
  auto kept_empty = gift_stack_settings(json{{"giftStack", {{"colorTiers", json::array()}, {"colorTiersInit", true}}}});
  EXPECT_TRUE(kept_empty.color_tiers.empty());

  GiftStack stack;
  auto card = [](std::string who, int64_t gift, int64_t count, int64_t coins) {
    GiftStack::Card c;
    c.unique_id = std::move(who);
    c.gift_id = gift;
    c.count = count;
    c.total_coins = coins;
    return c;
  };
  stack.add(card("a", 1, 10, 10));
  stack.add(card("a", 1, 50, 50));  // same viewer and gift: one card
  stack.add(card("b", 2, 1, 100));
  stack.add(card("c", 7, 1, 900));  // excluded gift
  stack.add(card("d", 3, 1, 20));   // under the threshold
  // The stack keeps the excluded card and the cheap one. Filtering happens when cards are shown,
  // so a changed setting can bring them back.
  EXPECT_EQ(stack.size(), 4u);
  s.rows = 1;
  s.cols = 30;
  // Against a threshold of 50, b passes with 100 coins and a with 10 + 50 = 60, while d stays out
  // at 20 and c is excluded by gift 7. The cards come out by coins, highest first.
  auto shown = shown_cards(stack, s);
  ASSERT_EQ(shown.size(), 2u);
  // The key joins viewer and gift, and it is also what remove takes.
  EXPECT_EQ(shown[0]["key"], "b_2");
  EXPECT_EQ(shown[1]["key"], "a_1");
  EXPECT_EQ(shown[1]["count"], 60);
  // Rows are numbered from 1, so skipping row 1 of a one-row grid leaves no place for a card.
  s.skip_rows = {1};
  EXPECT_TRUE(shown_cards(stack, s).empty());
  EXPECT_TRUE(stack.remove("a_1"));
  EXPECT_FALSE(stack.remove("a_1"));
  // "ALL" is a reserved key that clears the whole stack, here the three cards left after a_1 went.
  EXPECT_TRUE(stack.remove("ALL"));
  EXPECT_EQ(stack.size(), 0u);
}

// Runs a command on the io thread and returns its reply as JSON. The callback writes to a local by
// reference, so this suits commands that answer before dispatch returns. A later answer would
// write to a variable that is gone, and the caller would see null.
json call(test::RunningApp& app, const std::string& cmd, const json& args = json::object()) {
  return app.on_io([&] {
    json out;
    app.app().router().dispatch(cmd, args, [&out](CommandResult r) {
      out = {{"ok", r.ok}, {"data", r.data}, {"error", r.error}};
    });
    return out;
  });
}

// Events the helper sent to the pages' control channel, recorded on the io thread.
struct Emitted {
  // The bus callback appends here on the io thread, so the test has to read it through on_io as
  // well, or the two threads would race.
  std::vector<std::pair<std::string, json>> list;
  int count(const std::string& name) const {
    return static_cast<int>(std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; }));
  }
};

TEST(OverlayModules, WinAddsPersistsAndSurvivesARestart) {
  tvx::test::TempDir data("tvx-win");
  // Both helpers use one data folder, which is how the second can find what the first saved.
  auto same_folder = [&](AppOptions& o) { o.data_dir = data.path(); };
  {
    // Declared before the app: its shutdown still emits (the status) into the recorder.
    Emitted emitted;
    test::RunningApp app({}, {}, same_folder);
    app.on_io([&] {
      app.app().bus().on_emit([&](const std::string& n, const json& d) { emitted.list.emplace_back(n, d); });
      return 0;
    });
    EXPECT_EQ(call(app, "win.add", {{"delta", 3}})["data"]["currentScore"], 3);
    EXPECT_EQ(call(app, "win.add", {{"delta", -1}})["data"]["currentScore"], 2);
    // Neither a fractional step nor a missing one is accepted, so the score stays at 2.
    EXPECT_FALSE(call(app, "win.add", {{"delta", 1.5}})["ok"]);
    EXPECT_FALSE(call(app, "win.add", json::object())["ok"]);
    auto updated = call(app, "win.update", {{"maxScore", 20}, {"fontSize", 1}, {"bogus", true}});
    EXPECT_EQ(updated["data"]["maxScore"], 20);
    EXPECT_EQ(updated["data"]["fontSize"], 10);
    EXPECT_FALSE(updated["data"].contains("bogus"));
    // Two additions and one update make three events. The two refused commands must not emit one.
    EXPECT_EQ(app.on_io([&] { return emitted.count("win"); }), 3);
    EXPECT_EQ(app.on_io([&] { return app.app().snapshot().build()["win"]["currentScore"]; }), 2);
  }
  // The first app went out of scope at the brace above, so its shutdown is complete before this
  // one opens the same folder.
  test::RunningApp again({}, {}, same_folder);
  auto snap = again.on_io([&] { return again.app().snapshot().build(); });
  EXPECT_EQ(snap["win"]["currentScore"], 2);
  EXPECT_EQ(snap["win"]["maxScore"], 20);
}

TEST(OverlayModules, TopGiftCountsOnlyWhenEnabledAndOrdersByCoins) {
  test::RunningApp app;
  auto gift = [&](const char* who, int64_t gift_id, int count) {
    call(app, "simulate", {{"type", "gift"}, {"giftId", gift_id}, {"count", count}, {"uniqueId", who}, {"nickname", who}});
  };
  gift("early", 5655, 5);  // coinTop.enabled is off until a preset says otherwise
  EXPECT_TRUE(call(app, "coinTop.get")["data"]["top"].empty());
  // The new preset switches counting on but does not bring back the earlier gift: "early" is
  // missing from the list below.
  call(app, "config", {{"preset", {{"id", "p"}, {"name", "P"}, {"coinTop", {{"enabled", true}, {"theme", "style2"}}}}}});
  // The price comes from the catalogue, so the expected sums follow it if the gift's value
  // changes.
  const auto rose = app.on_io([&] { return app.app().gifts().catalogue().find(5655)->value("diamond_count", 1); });
  gift("small", 5655, 3);
  gift("big", 5655, 10);
  gift("small", 5655, 1);
  // "small" sent 3 + 1 = 4 roses and "big" 10, so "big" leads although it came second.
  auto top = call(app, "coinTop.get")["data"]["top"];
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]["uniqueId"], "big");
  EXPECT_EQ(top[0]["coins"], 10 * rose);
  EXPECT_EQ(top[1]["coins"], 4 * rose);
  // The overlay pages read this hub state, so it has to carry the preset's theme and the same two
  // viewers.
  auto state = app.on_io([&] { return app.app().overlay_hub().states()["coinTop"]; });
  EXPECT_EQ(state["theme"], "style2");
  EXPECT_EQ(state["top"].size(), 2u);
  call(app, "coinTop.reset");
  EXPECT_TRUE(call(app, "coinTop.get")["data"]["top"].empty());

  // The preset has no heartTop section, yet likes are counted.
  call(app, "simulate", {{"type", "like"}, {"count", 15}, {"uniqueId", "tapper"}});
  EXPECT_EQ(call(app, "heartTop.get")["data"]["top"][0]["likes"], 15);
}

TEST(OverlayModules, GiftStackRecordsPerViewerAndGiftAndDeletes) {
  test::RunningApp app;
  call(app, "config", {{"preset", {{"giftStack", {{"enabled", true}, {"excludedGifts", {"5269"}}}}}}});
  for (int i = 0; i < 2; ++i)
    call(app, "simulate", {{"type", "gift"}, {"giftId", 5655}, {"count", 2}, {"uniqueId", "amy"}});
  call(app, "simulate", {{"type", "gift"}, {"giftId", 5269}, {"count", 1}, {"uniqueId", "amy"}});
  // Two gifts of 2 from the same viewer merge into one card of 4. Gift 5269 is on the excluded
  // list and shows no card.
  auto cards = call(app, "giftStack.get")["data"];
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["count"], 4);
  EXPECT_EQ(cards[0]["uniqueId"], "amy");
  EXPECT_TRUE(call(app, "giftStack.delete", {{"key", "amy_5655"}})["ok"]);
  EXPECT_TRUE(call(app, "giftStack.get")["data"].empty());
  // Without a key the command is refused, so a malformed request cannot clear cards.
  EXPECT_FALSE(call(app, "giftStack.delete", json::object())["ok"]);
}

TEST(OverlayModules, WishBoardStateFromAnyPreset) {
  test::RunningApp app;
  json items = json::array();
  // Sixty rows are more than the board reads, so the cap is tested together with the bad rows at
  // the front.
  for (int i = 0; i < 60; ++i) items.push_back({{"gift", "5655"}, {"text", "row " + std::to_string(i)}, {"kind", "help"}});
  items[0]["hidden"] = true;
  items[1]["text"] = "   ";
  items[2]["kind"] = "weird";
  items[2]["color"] = "url(x)";
  auto state = app.on_io([&] {
    return wish_board_state(json{{"wishBoard", {{"rows", 99}, {"secs", 1}, {"clear", -4}, {"items", items}}}}, app.app().gifts());
  });
  // Numbers out of range are clamped: 99 rows to 30, 1 second to 2, and a negative clear to 0.
  EXPECT_EQ(state["rows"], 30);
  EXPECT_EQ(state["secs"], 2);
  EXPECT_EQ(state["clear"], 0);
  ASSERT_EQ(state["items"].size(), 48u);  // 50 rows read, one hidden, one blank
  // Rows 0 and 1 are dropped, so the first item shown is row 2. Its unknown kind becomes "other",
  // and its invalid colour is replaced by "#64748b". Row 3 names no colour and gets "#22c55e".
  EXPECT_EQ(state["items"][0]["kind"], "other");
  EXPECT_EQ(state["items"][0]["color"], "#64748b");
  EXPECT_EQ(state["items"][1]["color"], "#22c55e");
  // The row holds just the id "5655"; the name is looked up in the gift catalogue.
  EXPECT_EQ(state["items"][1]["giftName"], "Rose");
  EXPECT_EQ(app.on_io([&] { return wish_board_state("nonsense", app.app().gifts())["items"].size(); }), 0u);
}

}  // namespace
}  // namespace tvx::live
