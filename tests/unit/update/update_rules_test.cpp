// Pure decisions of the self-update: versions, the update document, the start-up trial and
// which folders go.
#include <gtest/gtest.h>

#include "host/update/update_rules.h"

namespace tvx::update {
namespace {

// One leading "v" and one to four numeric parts are accepted. Empty parts, suffixes, spaces and
// slashes are refused, and so is a ten-digit part. Refusing "../1" matters because versions also
// serve as folder names.
TEST(Versions, OnlyDottedNumbersAreVersions) {
  struct Case { const char* text; bool ok; };
  for (auto c : {Case{"1.2.0", true}, Case{"v1.2.0", true}, Case{"10", true}, Case{"1.2.3.4", true},
                 Case{"1.2.3.4.5", false}, Case{"", false}, Case{"v", false}, Case{"1..2", false},
                 Case{"1.2.", false}, Case{"1.2.0-beta", false}, Case{"../1", false},
                 Case{"1/2", false}, Case{"1234567890.0", false}, Case{" 1.2", false}})
    EXPECT_EQ(version_ok(c.text), c.ok) << c.text;
}

// Parts compare as numbers, so 1.10.0 beats 1.9.9 although it sorts lower as text. Missing parts
// count as zero, which makes 1.2 equal to 1.2.0, and a leading "v" is ignored.
TEST(Versions, CompareNumerically) {
  struct Case { const char* a; const char* b; int sign; };
  for (auto c : {Case{"1.10.0", "1.9.9", 1}, Case{"1.2", "1.2.0", 0}, Case{"v1.2.0", "1.2.0", 0},
                 Case{"1.1.0", "1.2.0", -1}, Case{"2", "1.99.99", 1}, Case{"0.0.1", "0.0.0.9", 1}}) {
    int got = compare_versions(c.a, c.b);
    // Only the sign of the result is checked, not its size: a result of 5 gives 1 - 0 = 1, and -5
    // gives 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// The placeholder is filled in wherever it occurs, in the path as well as the query, and an
// address without one comes back unchanged.
TEST(Endpoint, RunningVersionReplacesEverySlot) {
  EXPECT_EQ(endpoint_for("https://h/files/TORVEX/updater.json?v={{current_version}}", "1.1.0"),
            "https://h/files/TORVEX/updater.json?v=1.1.0");
  EXPECT_EQ(endpoint_for("https://h/{{current_version}}/u?v={{current_version}}", "2"),
            "https://h/2/u?v=2");
  EXPECT_EQ(endpoint_for("https://h/u.json", "1.1.0"), "https://h/u.json");
}

TEST(UpdateDocument, ChecksInOrder) {
  const std::string good_entry = R"({"url":"https://h/p.tar","signature":"c2ln"})";
  // Both arguments are pasted in as raw JSON, so a version string has to bring its own quotes.
  // That is how `doc("120", ...)` yields a number, which is refused even though "120" would be a
  // fine version as text.
  auto doc = [&](const std::string& version, const std::string& platforms) {
    return R"({"version":)" + version + R"(,"notes":"n","pub_date":"d","platforms":)" + platforms + "}";
  };
  struct Case { std::string body; std::string error; };
  const std::string linux_ok = R"({"linux-x86_64":)" + good_entry + "}";
  std::vector<Case> cases = {
      {"not json", "the update document is not valid JSON"},
      {"[1,2]", "the update document is not valid JSON"},
      {doc("120", linux_ok), "the update document has no valid version"},
      {doc("\"1.2.0-rc1\"", linux_ok), "the update document has no valid version"},
      {doc("\"../../1\"", linux_ok), "the update document has no valid version"},
      {R"({"platforms":)" + linux_ok + "}", "the update document has no valid version"},
      {doc("\"1.2.0\"", R"({"windows-x86_64":)" + good_entry + "}"),
       "the update document has no package for linux-x86_64"},
      {doc("\"1.2.0\"", "null"), "the update document has no package for linux-x86_64"},
      {doc("\"1.2.0\"", R"({"linux-x86_64":"https://h/p.tar"})"),
       "the update document has no package for linux-x86_64"},
      {doc("\"1.2.0\"", R"({"linux-x86_64":{"url":"http://h/p.tar","signature":"c2ln"}})"),
       "the update package address must use https"},
      {doc("\"1.2.0\"", R"({"linux-x86_64":{"url":"HTTPS://h/p.tar","signature":"c2ln"}})"),
       "the update package address must use https"},
      {doc("\"1.2.0\"", R"({"linux-x86_64":{"url":"https://h/p.tar"}})"),
       "the update document has no signature for the package"},
      {doc("\"1.2.0\"", R"({"linux-x86_64":{"url":"https://h/p.tar","signature":""}})"),
       "the update document has no signature for the package"},
  };
  for (const auto& c : cases) {
    auto got = parse_update_document(c.body, "linux-x86_64");
    // The result holds either an error text or an `Offer`. The assertion has to stop the test
    // here, because `std::get` throws when the other alternative is held.
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.body;
    EXPECT_EQ(std::get<std::string>(got), c.error) << c.body;
  }
  // Leading "v" characters are stripped before the version is offered, so "vv1.2.0" arrives as
  // plain "1.2.0".
  auto ok = parse_update_document(doc("\"vv1.2.0\"", linux_ok), "linux-x86_64");
  ASSERT_TRUE(std::holds_alternative<Offer>(ok));
  EXPECT_EQ(std::get<Offer>(ok).version, "1.2.0");
  EXPECT_EQ(std::get<Offer>(ok).notes, "n");
  EXPECT_EQ(std::get<Offer>(ok).url, "https://h/p.tar");
}

TEST(PendingMark, RoundTripsAndRefusesForeignText) {
  PendingMark mark{"1.2.0", "1.1.0", 42, 1700000000};
  auto back = PendingMark::parse(mark.to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->target, "1.2.0");
  EXPECT_EQ(back->previous, "1.1.0");
  EXPECT_EQ(back->attempt_pid, 42);
  EXPECT_EQ(back->attempt_at, 1700000000);
  // Text that parses as JSON is still refused when a version looks like a path, as with "../x" or
  // "/etc", or when a field has the wrong type, such as a quoted pid.
  for (const char* bad : {"", "{}", "nonsense", R"({"target":"../x","previous":"1.1.0","attemptPid":0,"attemptAt":0})",
                          R"({"target":"1.2.0","previous":"/etc","attemptPid":0,"attemptAt":0})",
                          R"({"target":"1.2.0","previous":"1.1.0","attemptPid":"0","attemptAt":0})"})
    EXPECT_FALSE(PendingMark::parse(bad)) << bad;
}

TEST(StartTrial, Decisions) {
  // Zero pid and time mean that no start has claimed the trial yet; `tried` is the same mark after
  // process 77 claimed it at time 1000.
  const PendingMark fresh{"1.2.0", "1.1.0", 0, 0};
  const PendingMark tried{"1.2.0", "1.1.0", 77, 1000};
  // With no previous version there is no rollback target, so the answer is `Run` even at time
  // 2000, long past the limit and with the process gone.
  const PendingMark no_previous{"1.2.0", "", 77, 1000};
  struct Case {
    std::optional<PendingMark> mark;
    const char* running;
    int64_t now;
    bool alive;
    StartAction want;
    const char* why;
  };
  // The limit is inclusive: at 1010 only 10 seconds have passed and a live trial is left alone,
  // while at 1060 exactly 60 have passed and it is rolled back although still alive. A dead trial
  // is rolled back without waiting for the limit.
  const int64_t limit = 60;
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "1.2.0", 0, false, StartAction::Run, "no update pending"},
           {fresh, "", 0, false, StartAction::Run, "not started from the layout"},
           {fresh, "1.1.0", 0, false, StartAction::Run, "the old version started by hand"},
           {fresh, "1.2.0", 0, false, StartAction::ClaimAttempt, "first start of the new version"},
           {tried, "1.2.0", 1010, true, StartAction::Run, "second start while the trial comes up"},
           {tried, "1.2.0", 1010, false, StartAction::RollBack, "the trial ended without a window"},
           {tried, "1.2.0", 1000 + limit, true, StartAction::RollBack, "the trial hangs"},
           {no_previous, "1.2.0", 2000, false, StartAction::Run, "nothing to go back to"},
       })
    EXPECT_EQ(decide_start(c.mark, c.running, c.now, c.alive, limit), c.want) << c.why;
}

// The second list names the versions to keep. Other version folders go, as do the `.download-` and
// `.unpack-` leftovers, while "notes.txt", "." and ".." are spared because they match none of
// these forms. The expected list keeps the input order, and the comparison depends on it.
TEST(Prune, KeepsCurrentAndPreviousAndForeignNames) {
  auto gone = folders_to_remove({"1.0.0", "1.1.0", "1.2.0", ".download-1.3.0.tar", ".unpack-1.3.0",
                                 "notes.txt", "..", "."},
                                {"1.2.0", "1.1.0"});
  EXPECT_EQ(gone, (std::vector<std::string>{"1.0.0", ".download-1.3.0.tar", ".unpack-1.3.0"}));
}

}  // namespace
}  // namespace tvx::update
