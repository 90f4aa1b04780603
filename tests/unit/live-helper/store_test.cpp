#include <gtest/gtest.h>

#include <filesystem>

#include "live-helper/store/gift_store.h"
#include "live-helper/store/seen_messages.h"
#include "live-helper/commands/command_context.h"
#include "tests/support/temp_dir.h"

namespace tvx::live {
namespace {

TEST(GiftCatalogue, NormalizeTable) {
  const json raw = json::array({
      {{"id", 1}, {"name", "A"}, {"diamond_count", 5}, {"icon", "https://cdn/a.png"}, {"type", 1}},
      {{"id", "2"}, {"name", "B"}, {"price", 7}, {"icon", "javascript:alert(1)"}},
      {{"id", 1}, {"name", "duplicate"}},
      {{"id", -3}, {"name", "negative"}},
      {{"id", 4}},
      {{"id", 5}, {"name", std::string(300, 'n')}, {"cost", 1e12}},
      "not an object",
  });
  const json out = normalize_gifts(raw);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["cost"], 5);
  EXPECT_EQ(out[0]["type"], 1);
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[1]["cost"], 7);
  EXPECT_EQ(out[1]["icon"], "");
  EXPECT_EQ(out[2]["name"].get<std::string>().size(), 100u);
  EXPECT_EQ(out[2]["cost"], 1000000);
  EXPECT_TRUE(normalize_gifts(json("x")).empty());
}

TEST(GiftStore, BuiltInThenCachedAcrossRestartsAndCorruptCacheIgnored) {
  tvx::test::TempDir dir("tvx-live-gifts");
  DataFolder folder(dir.path() / "live");
  {
    GiftStore store(folder);
    EXPECT_EQ(store.catalogue().origin(), "builtin");
    EXPECT_FALSE(store.catalogue().gifts().empty());
    EXPECT_TRUE(store.replace(json::array(), "TH", 1).has_value());  // empty list refused
    EXPECT_EQ(store.catalogue().origin(), "builtin");
    std::optional<std::string> cache_error;
    EXPECT_FALSE(store.replace(json::array({{{"id", 9}, {"name", "Nine"}, {"cost", 2}}}), "TH", 123, &cache_error));
    EXPECT_FALSE(cache_error);
  }
  {
    GiftStore reopened(folder);  // offline: the cache answers
    EXPECT_EQ(reopened.catalogue().origin(), "cache");
    EXPECT_EQ(reopened.catalogue().region(), "TH");
    ASSERT_NE(reopened.catalogue().find(9), nullptr);
  }
  tvx::test::write_file(dir.path() / "live" / kCatalogueFile, "{\"gifts\": [");
  GiftStore broken(folder);
  EXPECT_EQ(broken.catalogue().origin(), "builtin");
}

}  // namespace
}  // namespace tvx::live

namespace tvx::live {
namespace {

TEST(SeenMessages, KeptPerRoomAcrossRestartsBoundedAndBrokenFilesIgnored) {
  tvx::test::TempDir dir("tvx-live-seen");
  DataFolder folder(dir.path() / "live");
  {
    SeenMessages seen(folder, nullptr, /*per_room=*/3, /*rooms=*/2);
    for (const char* id : {"1", "2", "3", "4"}) seen.remember("room-a", id);
    seen.remember("room-b", "9");
    EXPECT_TRUE(seen.dirty());
    seen.save();
    EXPECT_FALSE(seen.dirty());
  }
  {
    SeenMessages seen(folder, nullptr, 3, 2);
    EXPECT_EQ(seen.ids_of("room-a"), (std::vector<std::string>{"2", "3", "4"}));  // the newest three
    EXPECT_EQ(seen.ids_of("room-b"), (std::vector<std::string>{"9"}));
    seen.remember("room-c", "7");  // a third room pushes out the oldest
    seen.save();
  }
  SeenMessages again(folder, nullptr, 3, 2);
  EXPECT_TRUE(again.ids_of("room-a").empty());
  EXPECT_EQ(again.ids_of("room-c"), (std::vector<std::string>{"7"}));

  const struct {
    const char* text;
    std::size_t rooms;
  } broken[] = {
      {"", 0},
      {"not json", 0},
      {R"({"rooms":"x"})", 0},
      {R"({"rooms":[{"room":"","ids":["1"]},{"room":"r","ids":"1"},5]})", 0},
      {R"({"rooms":[{"room":"r","ids":["1",2,"",null]}]})", 1},
  };
  for (const auto& b : broken) {
    auto rooms = parse_seen_rooms(b.text, 10, 10);
    EXPECT_EQ(rooms.size(), b.rooms) << b.text;
    if (!rooms.empty()) {
      EXPECT_EQ(rooms[0].ids, (std::deque<std::string>{"1"})) << b.text;
    }
  }
  ASSERT_FALSE(folder.write(SeenMessages::kFileName, "{broken"));
  SeenMessages from_broken(folder, nullptr);
  EXPECT_TRUE(from_broken.ids_of("room-c").empty());
}

}  // namespace
}  // namespace tvx::live

namespace tvx::live {
namespace {

TEST(GiftCatalogue, FetchedAgainOnConnectWhenADayOldOrBuiltIn) {
  constexpr int64_t kNow = 1'800'000'000'000, kHour = 3600 * 1000;
  const struct {
    const char* origin;
    int64_t fetched_at;
    bool stale;
  } cases[] = {
      {"builtin", 0, true},
      {"tiktok", kNow - kHour, false},
      {"cache", kNow - 23 * kHour, false},
      {"cache", kNow - 24 * kHour, true},
      {"cache", 0, true},
      {"tiktok", kNow + 2 * 24 * kHour, true},  // from a clock far ahead of ours
  };
  for (const auto& c : cases) {
    GiftCatalogue catalogue(json::array({{{"id", 1}, {"name", "A"}}}), "TH", c.fetched_at, c.origin);
    EXPECT_EQ(gift_catalogue_stale(catalogue, kNow), c.stale) << c.origin << " " << c.fetched_at;
  }
}

}  // namespace
}  // namespace tvx::live
