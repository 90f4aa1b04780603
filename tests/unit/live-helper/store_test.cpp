/*
 * Checks what the helper keeps on disk and what it accepts from outside: the gift catalogue, the
 * ids of messages already seen, and the signed client profile. The persistence tests work in a
 * temporary folder and imitate a restart by letting one object go out of scope, then opening
 * another on the same folder. Each of them ends by planting a broken file, which must leave the
 * object usable. The other tests call pure functions with small tables, where a row holds an input
 * and the outcome expected for it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "live-helper/store/gift_store.h"
#include "live-helper/store/seen_messages.h"
#include "live-helper/app/client_profile.h"
#include "live-helper/media/media_service.h"

#include <openssl/evp.h>
#include <memory>
#include "live-helper/commands/command_context.h"
#include "tests/support/temp_dir.h"

namespace tvx::live {
namespace {

// Seven entries go in and three come out, with ids 1, 2 and 5. The second id 1, the negative id,
// the entry without a name and the bare string are dropped whole. Bad values inside a usable entry
// are repaired instead: the text id "2" becomes a number, a script link becomes an empty icon, 300
// letters are cut to 100, and a cost of 1e12 is capped at 1000000.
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
  // The cost is read from diamond_count here, from price in the second entry and from cost in the
  // last.
  EXPECT_EQ(out[0]["cost"], 5);
  EXPECT_EQ(out[0]["type"], 1);
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[1]["cost"], 7);
  EXPECT_EQ(out[1]["icon"], "");
  EXPECT_EQ(out[2]["name"].get<std::string>().size(), 100u);
  EXPECT_EQ(out[2]["cost"], 1000000);
  // Input that is not an array gives an empty list.
  EXPECT_TRUE(normalize_gifts(json("x")).empty());
}

TEST(GiftStore, BuiltInThenCachedAcrossRestartsAndCorruptCacheIgnored) {
  tvx::test::TempDir dir("tvx-live-gifts");
  DataFolder folder(dir.path() / "live");
  {
    GiftStore store(folder);
    EXPECT_EQ(store.catalogue().origin(), "builtin");
    EXPECT_FALSE(store.catalogue().gifts().empty());
    // A returned value means the list was refused, so the built-in gifts must still be in use
    // afterwards.
    EXPECT_TRUE(store.replace(json::array(), "TH", 1).has_value());  // empty list refused
    EXPECT_EQ(store.catalogue().origin(), "builtin");
    std::optional<std::string> cache_error;
    // The result is empty when the new list is taken; cache_error is separate and stays empty
    // here, so the restart below can rely on the cached file.
    EXPECT_FALSE(store.replace(json::array({{{"id", 9}, {"name", "Nine"}, {"cost", 2}}}), "TH", 123, &cache_error));
    EXPECT_FALSE(cache_error);
  }
  {
    GiftStore reopened(folder);  // offline: the cache answers
    EXPECT_EQ(reopened.catalogue().origin(), "cache");
    EXPECT_EQ(reopened.catalogue().region(), "TH");
    ASSERT_NE(reopened.catalogue().find(9), nullptr);
  }
  // Cut off in the middle of the array, so it cannot be parsed and the store must fall back to its
  // built-in list.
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
    // Four ids against a limit of three: "1" is the oldest and falls out, leaving 2, 3 and 4 for
    // the reopened object.
    for (const char* id : {"1", "2", "3", "4"}) seen.remember("room-a", id);
    seen.remember("room-b", "9");
    // Remembering only marks the object as changed; save() writes the file and clears the mark.
    EXPECT_TRUE(seen.dirty());
    seen.save();
    EXPECT_FALSE(seen.dirty());
  }
  {
    SeenMessages seen(folder, nullptr, 3, 2);
    EXPECT_EQ(seen.ids_of("room-a"), (std::vector<std::string>{"2", "3", "4"}));  // the newest three
    EXPECT_EQ(seen.ids_of("room-b"), (std::vector<std::string>{"9"}));
    seen.remember("room-c", "7");  // a third room pushes out the oldest
    // With a limit of two rooms, room-a is the one to go because room-b was added after it.
    seen.save();
  }
  SeenMessages again(folder, nullptr, 3, 2);
  EXPECT_TRUE(again.ids_of("room-a").empty());
  EXPECT_EQ(again.ids_of("room-c"), (std::vector<std::string>{"7"}));

  // Each row pairs a file's text with the number of rooms that should survive. A room needs a name
  // and an array of ids, and one bad room does not stop the parser from reading on.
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
    // Both limits are far above what the rows hold, so only validation can remove anything.
    auto rooms = parse_seen_rooms(b.text, 10, 10);
    EXPECT_EQ(rooms.size(), b.rooms) << b.text;
    if (!rooms.empty()) {
      // Of "1", the number 2, an empty id and null, only the first is kept: ids must be non-empty
      // strings.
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

// Age is measured against a fixed kNow. At 23 hours the list is still fresh and at exactly 24
// hours it is stale, so the limit itself counts as old. A time two days ahead is stale too;
// otherwise a wrong clock could keep a list from being refreshed for days.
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

namespace tvx::live {
namespace {

// A fresh Ed25519 key and the signed document of `profile_text` under it.
struct ProfileSigner {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  ProfileSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Starts as null so that keygen allocates the key; the unique_ptr then owns it and frees it
    // with EVP_PKEY_free.
    EVP_PKEY* k = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &k);
    EVP_PKEY_CTX_free(ctx);
    key.reset(k);
  }
  std::string public_key() const {
    // A raw Ed25519 public key is 32 bytes; n passes the buffer's size in and the length written
    // out.
    std::string raw(32, '\0');
    size_t n = raw.size();
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
    return media::encode_base64(raw);
  }
  std::string document(const std::string& text) const {
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The digest is null because Ed25519 does its own hashing, and OpenSSL signs with it only in
    // one call, not in updates.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(md);
    // The profile travels as a JSON string, not as a nested object, so parsing the document gives
    // back exactly the bytes that were signed.
    return json{{"profile", text}, {"signature", media::encode_base64(sig)}}.dump();
  }
};

TEST(ClientProfile, OnlyASignedProfileOfKnownMembersIsUsedAndTheSettingsWin) {
  ProfileSigner signer, stranger;
  const std::string text =
      R"({"issued":5,"voice":{"edgeGecVersion":"1-150.0.1.2","edgeUrl":"wss://elsewhere"},)"
      R"("tiktok":{"userAgent":"UA/150","signOrigin":"https://evil","clientParams":{"tz_name":"UTC"}},"other":{"a":1}})";
  std::string error;
  auto profile = verify_client_profile(signer.document(text), signer.public_key(), &error);
  ASSERT_TRUE(profile) << error;
  // Paths, parameters, versions and agents only: never a host.
  EXPECT_EQ((*profile)["issued"], 5);
  // Comparing the whole dump proves that edgeUrl is gone, not just that the version is there.
  EXPECT_EQ((*profile)["voice"].dump(), R"({"edgeGecVersion":"1-150.0.1.2"})");
  EXPECT_EQ((*profile)["tiktok"].dump(), R"({"userAgent":"UA/150","clientParams":{"tz_name":"UTC"}})");
  EXPECT_FALSE(profile->contains("other"));

  std::string tampered = signer.document(text);
  // The replacement has the same length, 11 characters, and the document stays valid JSON, so only
  // the signature check can refuse it.
  tampered.replace(tampered.find("1-150.0.1.2"), 11, "1-150.0.1.3");
  // Each row spoils one thing. The "[1,2]" row carries a good signature, which shows that the
  // content is checked as well.
  const struct {
    const char* name;
    std::string document, key;
  } refused[] = {
      {"another key", signer.document(text), stranger.public_key()},
      {"altered after signing", tampered, signer.public_key()},
      {"no signature", json{{"profile", text}}.dump(), signer.public_key()},
      {"not JSON", "<html>", signer.public_key()},
      {"signed, but not an object", signer.document("[1,2]"), signer.public_key()},
      {"a key that is not one", signer.document(text), "AAAA"},
  };
  for (const auto& r : refused) EXPECT_FALSE(verify_client_profile(r.document, r.key, &error)) << r.name;

  // The settings' own members win; the profile fills in beneath them.
  json config = json::parse(R"({"voice":{"edgeUrl":"wss://mine"},"tiktok":{"userAgent":"mine"}})");
  // The merge goes member by member inside each section: voice keeps its own edgeUrl and still
  // gains edgeGecVersion.
  json merged = with_client_profile(config, *profile);
  EXPECT_EQ(merged["voice"]["edgeGecVersion"], "1-150.0.1.2");
  EXPECT_EQ(merged["voice"]["edgeUrl"], "wss://mine");
  EXPECT_EQ(merged["tiktok"]["userAgent"], "mine");
  EXPECT_EQ(merged["tiktok"]["clientParams"]["tz_name"], "UTC");
  EXPECT_EQ(with_client_profile(json::object(), json::object()), json::object());

  ClientProfileSource source = client_profile_source(json::parse(R"({"apiOrigin":"https://api.example"})"));
  EXPECT_EQ(source.url, "https://api.example/api/live/client-profile");
  EXPECT_EQ(source.key, "");  // no key: no profile
}

}  // namespace
}  // namespace tvx::live
