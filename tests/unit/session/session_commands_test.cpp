/*
 * Runs the session commands through the host's command registry, by name and with JSON arguments,
 * as a caller would. Each test gets a fresh host whose links go to a file, whose data lies in a
 * temporary folder and whose API address refuses connections. A command can end in two ways: as an
 * error carrying a text, or as a value, which may itself describe a failure through its code. The
 * tests pin down which of the two each problem gives.
 */
#include <gtest/gtest.h>

#include "host/core/host_context.h"
#include "host/session/session_commands.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/session/fake_tools.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using test::FakeTools;
using test::read_file;
using test::TempDir;
using test::write_file;

class SessionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.link_opener = "record:" + (dir_ / "links.txt").string();
    config.api_origin = "https://127.0.0.1:1";  // nothing listens there
    host_ = std::make_unique<HostContext>(config);
    host_->app_data = dir_ / "app";
    register_session_commands(*host_);
  }
  Outcome call(const std::string& name, const json& args) { return host_->commands.call(name, args); }

  // Declared before host_ so that it is destroyed after it; the host's folder outlives the host.
  TempDir dir_;
  std::unique_ptr<HostContext> host_;
};

TEST_F(SessionCommands, OpenExternal) {
  EXPECT_TRUE(call("open_external", {{"url", "https://www.youtube.com/watch?v=1"}}).is_ok());
  // Each differs from an accepted link in one respect: the scheme, a host that merely ends in the
  // right name, a file address, a port, a user name.
  for (const char* refused : {"http://torvex.gg", "https://eviltorvex.gg", "file:///etc/passwd",
                              "https://torvex.gg:444", "https://a@torvex.gg"}) {
    Outcome o = call("open_external", {{"url", refused}});
    EXPECT_FALSE(o.is_ok()) << refused;
    EXPECT_EQ(o.error(), "ลิงก์นี้เปิดไม่ได้") << refused;
  }
  // The refused links left no line, so they were stopped before the opener.
  EXPECT_EQ(read_file(dir_ / "links.txt"), "https://www.youtube.com/watch?v=1\n");
  // Changed after registration and still effective, because the command reads the opener setting
  // when called.
  host_->config.link_opener = "record:" + (dir_ / "no" / "such" / "file").string();
  Outcome broken = call("open_external", {{"url", "https://torvex.gg"}});
  // rfind from position 0 tests for the prefix only; the reason after it depends on the system.
  EXPECT_EQ(broken.error().rfind("เปิดเบราว์เซอร์ไม่ได้: ", 0), 0u) << broken.error();
}

TEST_F(SessionCommands, RevealPathStaysInsideTheDownloadsFolder) {
  FakeTools tools;
  tools.tool("gdbus", 0);
  tools.tool("xdg-open", 0);
  const fs::path downloads = dir_ / "Downloads";
  setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
  const fs::path folder = downloads / "TORVEX";
  write_file(folder / "neon-drift" / "1.png", "x");
  // A real file, so its refusal below cannot be put down to a missing one.
  write_file(downloads / "TORVEX-other" / "1.png", "x");
  for (const fs::path& bad : {downloads / "TORVEX-other" / "1.png", downloads,
                              folder / ".." / "TORVEX-other", fs::path("TORVEX/neon-drift")}) {
    Outcome o = call("reveal_path", {{"path", bad.string()}});
    EXPECT_EQ(o.error(), "bad path") << bad;
  }
  // The tools create this file on their first run, so its absence shows that no refused path
  // started one.
  EXPECT_FALSE(fs::exists(tools.calls()));
  EXPECT_TRUE(call("reveal_path", {{"path", folder.string()}}).is_ok());
  EXPECT_EQ(tools.wait_calls(2), "xdg-open\n" + folder.string() + "\n");
  // The environment belongs to the whole test process and would carry over into later tests.
  unsetenv("XDG_DOWNLOAD_DIR");
}

TEST_F(SessionCommands, GatewayRejectsBadPathsButResolvesTransportFailures) {
  EXPECT_EQ(call("tvx_api", {{"path", "/tvx/Me"}, {"body", json::object()}}).error(), "bad path");
  // This path passes the check and fails on connecting. That resolves as a value with code
  // OFFLINE, whereas the bad path above is an error.
  Outcome offline = call("tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}});
  ASSERT_TRUE(offline.is_ok());
  EXPECT_EQ(offline.value().value("code", ""), "OFFLINE");
  EXPECT_EQ(call("tvx_has_session", json::object()).value(), false);
  // Without a session the upload stops before the network.
  Outcome upload = call("tvx_upload", {{"path", "/tvx/account/avatar"},
                                       {"bytes", json::array({1, 2, 3})},
                                       {"mime", "image/png"},
                                       {"extraHeaders", {{"x", "1"}}}});
  EXPECT_EQ(upload.value().value("code", ""), "NO_SESSION");
  // 256 does not fit in a byte. This is an error and not NO_SESSION although there is no session
  // here either, so the bytes are checked first.
  EXPECT_FALSE(call("tvx_upload", {{"path", "/tvx/account/avatar"},
                                   {"bytes", json::array({1, 256})},
                                   {"mime", "image/png"}})
                   .is_ok());
}

TEST_F(SessionCommands, WarmUpAndRegistration) {
  host_->warm_up_machine_id();  // set by the family; computes once
  for (const char* name : {"tvx_api", "tvx_get", "tvx_upload", "tvx_has_session",
                           "tvx_discord_login", "tvx_discord_cancel", "open_external",
                           "reveal_path"})
    EXPECT_NE(host_->commands.find(name), nullptr) << name;
  // Login is registered as Blocking and the API call as Async; a change of either mode has to show
  // up here.
  EXPECT_EQ(host_->commands.find("tvx_discord_login")->mode, Mode::Blocking);
  EXPECT_EQ(host_->commands.find("tvx_api")->mode, Mode::Async);
}

}  // namespace
}  // namespace tvx
