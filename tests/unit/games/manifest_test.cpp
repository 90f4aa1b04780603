/*
 * Checks how an update address and the manifest behind it are judged before a download. The
 * address check returns nothing on success and a message on refusal, while parse_release_manifest
 * returns either a ReleaseInfo or a message. The cases are tables of manifest bodies, so a new
 * rule usually means a new row. The last test passes its own platform order; the others use the
 * default one, which accepts the windows-x86_64 member.
 */
#include <gtest/gtest.h>

#include "host/games/messages.h"
#include "host/games/release_manifest.h"

namespace tvx::games {
namespace {

TEST(UpdaterUrl, OnlyLowerCaseHttps) {
  // nullopt means accepted. The prefix is compared with its letter case, and a text shorter than
  // the full prefix, such as "https:/", is refused too.
  EXPECT_EQ(check_updater_url("https://x/m.json"), std::nullopt);
  EXPECT_EQ(check_updater_url("http://x/m.json"), msg::kUpdaterNotHttps);
  EXPECT_EQ(check_updater_url("HTTPS://x/m.json"), msg::kUpdaterNotHttps);
  EXPECT_EQ(check_updater_url("https:/"), msg::kUpdaterNotHttps);
}

TEST(UpdaterUrl, CacheBuster) {
  // The separator depends on the address: "?" when it has no query yet, "&" when it has one. A
  // negative time is raised to 0, so -3 gives t=0.
  EXPECT_EQ(with_cache_buster("https://x/m.json", 1700000000), "https://x/m.json?t=1700000000");
  EXPECT_EQ(with_cache_buster("https://x/m.json?a=1", 5), "https://x/m.json?a=1&t=5");
  EXPECT_EQ(with_cache_buster("https://x/m", -3), "https://x/m?t=0");
}

// The rows follow the order of the checks: readable JSON, a usable platform member, an https
// address, a signature. "[]" is valid JSON and so gets past the first check, then fails for want
// of an installer. The last row shows that a foreign `code` member does not spoil an otherwise
// complete manifest.
TEST(Manifest, ChecksInOrder) {
  struct Case {
    std::string body;
    std::string message;  // empty = accepted
  } cases[] = {
      {"not json", msg::kBadManifest},
      {"", msg::kBadManifest},
      {"[]", msg::kNoInstaller},
      {R"({"version":"1"})", msg::kNoInstaller},
      {R"({"platforms":{"linux":{"url":"https://x"}}})", msg::kNoInstaller},
      {R"({"platforms":{"windows-x86_64":{"url":5,"signature":"s"}}})", msg::kNoInstaller},
      {R"({"platforms":{"windows-x86_64":{"url":"http://x/i","signature":"s"}}})", msg::kInstallerNotHttps},
      {R"({"platforms":{"windows-x86_64":{"url":"HTTPS://x/i","signature":"s"}}})", msg::kInstallerNotHttps},
      {R"({"platforms":{"windows-x86_64":{"url":"https://x/i"}}})", msg::kNoSignature},
      {R"({"platforms":{"windows-x86_64":{"url":"https://x/i","signature":null}}})", msg::kNoSignature},
      {R"({"code":"NOT_FOUND","platforms":{"windows-x86_64":{"url":"https://x/i","signature":"s"}}})", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_release_manifest(c.body);
    if (c.message.empty())
      EXPECT_TRUE(std::holds_alternative<ReleaseInfo>(r)) << c.body;
    else if (auto* m = std::get_if<std::string>(&r))
      EXPECT_EQ(*m, c.message) << c.body;
    else
      ADD_FAILURE() << "accepted: " << c.body;
  }
}

TEST(Manifest, ReleaseInfoFields) {
  struct Case {
    // Raw JSON text pasted into the body, so a row can hold a number or null as well as a quoted
    // string. Every leading "v" is dropped; a version that is not a string becomes empty without
    // the manifest being refused.
    std::string version_json;
    std::string version;
  } cases[] = {{R"("v1.2.0")", "1.2.0"}, {R"("vv1.2.0")", "1.2.0"}, {"120", ""}, {"null", ""}};
  for (const auto& c : cases) {
    auto body = R"({"version":)" + c.version_json +
                R"(,"notes":"n","platforms":{"windows-x86_64":{"url":"https://x/i","signature":"sig"}}})";
    auto info = std::get<ReleaseInfo>(parse_release_manifest(body));
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.notes, "n");
    EXPECT_EQ(info.pub_date, std::nullopt);
    // Comparing the dumped text also fixes the order of the members and shows that a missing date
    // is written as null. The chosen platform is not part of it.
    EXPECT_EQ(info.to_json().dump(),
              R"({"version":")" + c.version + R"(","notes":"n","pub_date":null,"url":"https://x/i","signature":"sig"})");
  }
}

}  // namespace
}  // namespace tvx::games

namespace tvx::games {
namespace {

// Each launcher takes its own platform's installer; a Linux one falls back to the Windows
// installer (run through Wine).
TEST(Manifest, PlatformChosenInOrder) {
  const std::string both =
      R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"s"},)"
      R"("linux-x86_64":{"url":"https://x/l","signature":"s"}}})";
  // The Linux member exists but is a string, so it is passed over and the next platform in the
  // order is tried.
  const std::string windows_only =
      R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"s"},)"
      R"("linux-x86_64":"broken"}})";
  const std::string linux_only = R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"s"}}})";
  const std::vector<std::string> on_linux{"linux-x86_64", "windows-x86_64"}, on_windows{"windows-x86_64"};
  struct Case {
    // References, so the bodies and orders above must outlive the table.
    const std::string& body;
    const std::vector<std::string>& order;
    std::string url;  // empty: refused
    std::string platform;  // the member taken
  } cases[] = {
      {both, on_linux, "https://x/l", "linux-x86_64"},
      {both, on_windows, "https://x/w.exe", "windows-x86_64"},
      {windows_only, on_linux, "https://x/w.exe", "windows-x86_64"},
      {linux_only, on_windows, "", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_release_manifest(c.body, c.order);
    // An order naming only Windows must not pick up a Linux installer, even when that is the only
    // one offered.
    if (c.url.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), msg::kNoInstaller);
    } else {
      // The message is read from `r` only when the assertion fails, which is when it holds a
      // string.
      ASSERT_TRUE(std::holds_alternative<ReleaseInfo>(r)) << std::get<std::string>(r);
      EXPECT_EQ(std::get<ReleaseInfo>(r).url, c.url);
      EXPECT_EQ(std::get<ReleaseInfo>(r).platform, c.platform);
    }
  }
}

}  // namespace
}  // namespace tvx::games
