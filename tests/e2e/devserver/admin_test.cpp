// `torvex-devserver admin <verb>`: the database verbs and the stand-ins' verbs share one client,
// one flag parser and one set of exit codes (0 done, 1 failed, 2 wrong words).
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/devserver/suite.h"

namespace tvx::test {
namespace {

struct AdminCase {
  std::vector<std::string> args;
  int rc;
  const char* said;  // part of what it prints
};

void expect_cases(const DevServer& server, const std::vector<AdminCase>& cases) {
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(server.admin(c.args, &out), c.rc) << c.args[0] << ": " << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.args[0] << ": " << out;
  }
}

TEST_F(DevserverSuite, AdminVerbsAnswerWithTheirExitCodes) {
  expect_cases(server(), {
      {{"tiktok-state"}, 0, "{"},                                   // over HTTPS
      {{"servertap-state"}, 0, "{"},                                // over plain HTTP
      {{"tiktok-cookies", "--check", "off"}, 0, "{"},
      {{"tiktok-start"}, 2, "--user is required"},
      {{"tiktok-start", "--user"}, 2, "missing value for --user"},
      {{"tiktok-start", "streamer"}, 2, "unexpected argument: streamer"},
      {{"tiktok-cookies", "--check", "maybe"}, 2, "--check on|off"},
      {{"tiktok-nothing"}, 2, "unknown verb: tiktok-nothing"},
      {{"tiktok-end", "--user", "nobody-live"}, 1, "admin tiktok-end: "},  // the stand-in refuses
      {{"servertap-mode", "--mode"}, 2, "give --mode"},
      {{"servertap-state", "--verbose", "1"}, 2, "takes no flags"},
      {{"ban", "--username", "nobody-here"}, 2, "no such user"},
      {{"add-user", "--username"}, 2, "missing value for --username"},
      {{"no-such-verb"}, 2, "unknown verb"},
  });
}

TEST(DevserverAdmin, StandInVerbsNeedTheirRunningServer) {
  DevServer server;
  server.stop();
  expect_cases(server, {
      {{"tiktok-state"}, 1, "admin tiktok-state: "},        // nothing listens any more
      {{"servertap-state"}, 1, "admin servertap-state: "},
  });
  std::filesystem::remove(server.data_dir() / "launcher-config.json");
  expect_cases(server, {
      {{"tiktok-state"}, 1, "the server has not started in this data folder"},
      {{"servertap-state"}, 1, "the server has not started in this data folder"},
  });
}

}  // namespace
}  // namespace tvx::test
