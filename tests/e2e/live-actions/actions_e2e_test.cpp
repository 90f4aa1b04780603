// A stand-in stream's gifts and chat run a preset's actions through the real helper: key
// actions reach the launcher as KEY lines (answered as the launcher would), "mc" actions reach
// the ServerTap stand-in with the key and the player's name; ServerTap faults reach the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "net/http_client.h"
#include "tests/support/devserver_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

using namespace std::chrono_literals;
const std::string kToken = std::string(32, 'c') + std::string(32, '4');

class ActionsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new tvx::test::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    const json cfg = json::parse(tvx::test::read_file(server_->config_file()));
    servertap_ = cfg.at("serverTap");
    start_helper();
    admin({"servertap-mode", "--mode", "ok"});
    admin({"servertap-clear"});
  }

  // The real helper on the test's data folder, authenticated on its control channel.
  void start_helper() {
    ws_.reset();
    helper_.reset();  // a running helper is killed outright, as a crash would
    ::setenv("TORVEX_CONFIG", server_->config_file().c_str(), 1);
    helper_ = std::make_unique<test::HelperProcess>(std::vector<std::string>{(dir_.path() / "live").string()}, true);
    ::unsetenv("TORVEX_CONFIG");
    helper_->write_line("TOKEN|" + kToken);
    auto ready = helper_->read_line();
    ASSERT_TRUE(ready && ready->rfind("READY|", 0) == 0);
    ws_ = std::make_unique<test::WsClient>(static_cast<uint16_t>(json::parse(ready->substr(6))["ctrl"].get<int>()));
    ASSERT_TRUE(ws_->auth(kToken));
  }

  // A failing admin command marks the test as failed and shows its output, but lets it run on.
  static std::string admin(const std::vector<std::string>& args) {
    std::string out;
    EXPECT_EQ(server_->admin(args, &out), 0) << out;
    return out;
  }
  static json servertap_state() { return json::parse(admin({"servertap-state"})); }

  void push_config(const json& preset, const std::string& key) {
    auto res = ws_->call("config", {{"preset", preset},
                                    {"settings", {{"serverTapUrl", servertap_["url"]}, {"serverTapKey", key},
                                                  {"playerName", "Steve"}}}});
    ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  }

  void go_live(const std::string& streamer) {
    server_->admin({"add-user", "--username", streamer, "--password", "Stream#2024x", "--tiktok", streamer});
    admin({"tiktok-start", "--user", streamer});
    connect_to(streamer);
  }
  void connect_to(const std::string& streamer) {
    auto res = ws_->call("connect", {{"username", streamer}});
    ASSERT_TRUE(res && (*res)["ok"].get<bool>());
    ASSERT_TRUE(ws_->read_until([](const json& f) {
      return f.value("e", "") == "status" && f["d"].value("state", "") == "connected";
    }, 30s));
  }

  // The next KEY line, answered KEYOK as the launcher does once the keys are pressed.
  std::string next_key_line() {
    auto line = helper_->read_line(20s);
    if (!line) return "";
    if (line->rfind("KEY|", 0) == 0) {
      const auto id_end = line->find('|', 4);
      helper_->write_line("KEYOK|" + line->substr(4, id_end - 4));
    }
    return *line;
  }
  // The keys of the next KEY line, skipping any other line.
  std::string next_keys() {
    for (int i = 0; i < 50; ++i) {
      const std::string line = next_key_line();
      if (line.empty()) return "";
      if (line.rfind("KEY|", 0) == 0) return line.substr(line.rfind('|') + 1);
    }
    return "";
  }

  std::optional<json> log_saying(const std::string& part) {
    return ws_->read_until([&](const json& f) {
      return f.value("e", "") == "log" && f["d"].value("text", "").find(part) != std::string::npos;
    }, 20s);
  }

  // Polls the stand-in's record until it holds `n` commands (the deadline only bounds a hang).
  json commands_when(std::size_t n) {
    json state;
    // On a timeout the last state is returned as it is, possibly with fewer than `n` commands, so
    // callers that need an exact number check the size themselves.
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      state = servertap_state();
      if (state["commands"].size() >= n) break;
    }
    return state["commands"];
  }

  static tvx::test::DevServer* server_;
  json servertap_;
  tvx::test::TempDir dir_{"tvx-live-actions"};
  std::unique_ptr<test::HelperProcess> helper_;
  std::unique_ptr<test::WsClient> ws_;
};
tvx::test::DevServer* ActionsE2E::server_ = nullptr;

// Gift 5655 runs both actions and the chat command runs just "jump". The "give" action holds two
// commands with a delay line between them, and "jump" presses space and then 1 with a hold of 50
// ms.
json preset() {
  return {{"actions", json::array({{{"id", "jump"}, {"type", "key"}, {"name", "Jump"}, {"command", "{space}{1}"}, {"holdMs", 50}},
                                   {{"id", "give"}, {"type", "mc"}, {"name", "Give"},
                                    {"command", "/say {username} sent a rose\ndelay 10\ngive {playername} diamond 1"}}})},
          {"events", json::array({{{"id", "rose"}, {"type", "gift"}, {"condition", 5655},
                                   {"immediateActions", {"jump", "give"}}, {"randomActions", json::array()}},
                                  {{"id", "cmd"}, {"type", "chat_cmd"}, {"command", "!jump"},
                                   {"immediateActions", {"jump"}}, {"randomActions", json::array()}}})}};
}

TEST_F(ActionsE2E, AGiftStreakPressesKeysAndSendsServerTapCommands) {
  push_config(preset(), servertap_["key"]);
  go_live("actions_streamer");
  // Two steps of one streak: the actions run once per gift, when the streak ends.
  admin({"tiktok-push", "--user", "actions_streamer", "--event",
         R"({"type":"streak","user":"alice","giftId":5655,"steps":2})"});
  // Each of the two gifts must produce its own KEY line, and answering one through next_key_line()
  // reports its keys as pressed.
  for (int i = 0; i < 2; ++i) {
    const std::string line = next_key_line();
    ASSERT_EQ(line.rfind("KEY|", 0), 0u) << line;
    // The search from offset 4 finds the bar after the id, so the id itself is left out of the
    // comparison.
    EXPECT_EQ(line.substr(line.find('|', 4)), "|50|30|32,49") << line;  // hold, gap, space then 1
  }
  // Two gifts with two commands each make four; the delay line is not sent as a command.
  const json commands = commands_when(4);
  ASSERT_EQ(commands.size(), 4u) << commands;
  // The pairs must not interleave: say and give of the first gift, then those of the second. The
  // leading slash is gone, {username} has become the gift's sender and {playername} the configured
  // player.
  for (int i = 0; i < 4; i += 2) {
    EXPECT_EQ(commands[i]["command"], "say alice sent a rose");
    EXPECT_EQ(commands[i + 1]["command"], "give Steve diamond 1");
  }
  // A chat command runs its key action too.
  admin({"tiktok-push", "--user", "actions_streamer", "--event", R"({"type":"chat","user":"bob","comment":"!JUMP now"})"});
  // "!JUMP now" has to match the trigger "!jump", so letter case and the words after the command
  // must not matter.
  EXPECT_EQ(next_key_line().rfind("KEY|", 0), 0u);
}

// The helper is killed mid-stream and started again: the new push connection hands out the
// room's recent messages again, and none of them may press keys a second time.
TEST_F(ActionsE2E, AHelperKilledMidStreamAndRestartedFiresNothingTwice) {
  json p = preset();
  p["actions"].push_back({{"id", "two"}, {"type", "key"}, {"name", "Two"}, {"command", "{2}"}, {"holdMs", 50}});
  p["events"].push_back({{"id", "two"}, {"type", "chat_cmd"}, {"command", "!two"},
                         {"immediateActions", {"two"}}, {"randomActions", json::array()}});
  push_config(p, servertap_["key"]);
  go_live("restart_streamer");
  admin({"tiktok-push", "--user", "restart_streamer", "--event",
         R"({"type":"gift","user":"alice","giftId":5655,"repeat":1,"end":true})"});
  ASSERT_EQ(next_keys(), "32,49");
  admin({"tiktok-push", "--user", "restart_streamer", "--event", R"({"type":"chat","user":"bob","comment":"!two"})"});
  ASSERT_EQ(next_keys(), "50");

  // The helper keeps what it handled in its data folder; kill it once both ids are there.
  const auto seen_file = dir_.path() / "live" / "seen-messages.json";
  bool saved = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !saved && std::chrono::steady_clock::now() < end;) {
    std::error_code ec;
    if (!std::filesystem::exists(seen_file, ec)) continue;
    const json doc = json::parse(tvx::test::read_file(seen_file), nullptr, false);
    saved = doc.is_object() && doc["rooms"].is_array() && doc["rooms"].size() == 1 && doc["rooms"][0]["ids"].size() >= 2;
  }
  ASSERT_TRUE(saved);
  start_helper();
  push_config(p, servertap_["key"]);
  const std::size_t commands_before = servertap_state()["commands"].size();
  connect_to("restart_streamer");
  // The replayed gift and chat come first; a new chat follows them. Its key must be the next.
  admin({"tiktok-push", "--user", "restart_streamer", "--event", R"({"type":"chat","user":"cat","comment":"!two"})"});
  EXPECT_EQ(next_keys(), "50");
  EXPECT_EQ(servertap_state()["commands"].size(), commands_before);  // the gift's ServerTap lines did not run again
}

// A fresh helper holds only the built-in gifts: the first stream it connects to fetches the
// catalogue by itself.
TEST_F(ActionsE2E, AConnectFetchesAStaleGiftListByItself) {
  go_live("gifts_streamer");
  ASSERT_TRUE(ws_->read_until([](const json& f) { return f.value("e", "") == "gifts-updated"; }, 30s));
  auto list = ws_->call("gifts.list", json::object());
  ASSERT_TRUE(list && (*list)["ok"].get<bool>());
  bool galaxy = false;
  for (const auto& g : (*list)["data"]) galaxy = galaxy || g.value("name", "") == "Galaxy";
  EXPECT_TRUE(galaxy) << list->dump();
}

// ServerTap over TLS with its own self-signed certificate: refused until the streamer trusts
// the certificate the card shows; then the commands go through, checked against that key; a
// server that presents another certificate later is refused again.
TEST_F(ActionsE2E, ServerTapOverHttpsWithASelfSignedCertificateIsTrustedByItsKey) {
  const std::string url = servertap_["httpsUrl"];
  const json action = {{"type", "mc"}, {"name", "Say"}, {"command", "say over tls"}, {"holdMs", nullptr}, {"gapMs", nullptr}};
  auto configure = [&](const std::string& cert) {
    auto res = ws_->call("config", {{"preset", preset()},
                                    {"settings", {{"serverTapUrl", url}, {"serverTapKey", servertap_["key"]},
                                                  {"playerName", "Steve"}, {"serverTapCert", cert}}}});
    ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  };
  auto test_action = [&] {
    auto res = ws_->call("action.test", {{"action", action}});
    EXPECT_TRUE(res);
    return res ? *res : json::object();
  };
  configure("");
  json refused = test_action();
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(servertap_state()["commands"].size(), 0u);

  // The card asks for the certificate: the server's own, as its keystore holds it.
  auto cert = ws_->call("servertap.certificate", {{"url", url}});
  ASSERT_TRUE(cert && (*cert)["ok"].get<bool>()) << (cert ? cert->dump() : "");
  const std::string pem = (*cert)["data"]["pem"];
  const json served = json::parse(admin({"servertap-certificate"}));
  EXPECT_EQ((*cert)["data"]["fingerprint"], certificate_fingerprint(served["pem"].get<std::string>()));
  EXPECT_EQ((*cert)["data"]["fingerprint"].get<std::string>().size(), 32u * 3 - 1);
  // The failed call named that certificate already, for the streamer to compare.
  EXPECT_NE(refused.value("error", "").find((*cert)["data"]["fingerprint"].get<std::string>()), std::string::npos)
      << refused.dump();
  EXPECT_EQ(servertap_state()["calls"], 0);  // reading the certificate (twice) sent nothing

  configure(pem);
  json trusted = test_action();
  EXPECT_TRUE(trusted["ok"].get<bool>()) << trusted.dump();
  EXPECT_EQ(commands_when(1)[0]["command"], "say over tls");

  // A new keystore on the server: the trusted key no longer matches.
  admin({"servertap-certificate", "--rotate"});
  json changed = test_action();
  EXPECT_FALSE(changed["ok"].get<bool>()) << changed.dump();
  EXPECT_EQ(servertap_state()["commands"].size(), 1u);
  // A certificate that is not one trusts nothing either.
  configure("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n");
  EXPECT_FALSE(test_action()["ok"].get<bool>());
}

TEST_F(ActionsE2E, ServerTapFaultsAreReportedToTheTestAndTheLog) {
  struct Case {
    const char* mode;
    const char* key;  // nullptr: the right one
    const char* says;
  };
  const Case cases[] = {
      {"ok", "wrong-key", "ปฏิเสธ Key"},
      {"500", nullptr, "HTTP 500"},
      {"fail", nullptr, "ServerTap"},
      {"stall", nullptr, "ไม่ตอบภายใน"},
  };
  const json action = {{"type", "mc"}, {"name", "Say"}, {"command", "say hello"}, {"holdMs", nullptr}, {"gapMs", nullptr}};
  for (const auto& c : cases) {
    push_config(preset(), c.key ? c.key : servertap_["key"].get<std::string>());
    admin({"servertap-mode", "--mode", c.mode});
    auto res = ws_->call("action.test", {{"action", action}});
    ASSERT_TRUE(res) << c.mode;
    EXPECT_FALSE((*res)["ok"].get<bool>()) << c.mode;
    // The same text must appear twice: in the reply to the caller and, below, in a log event.
    EXPECT_NE((*res).value("error", "").find(c.says), std::string::npos) << (*res).dump();
    EXPECT_TRUE(log_saying(c.says)) << c.mode;
  }
  admin({"servertap-mode", "--mode", "ok"});
  // None of the four failed calls may have left a command in the record, which also makes the
  // final "say hello" its first entry.
  EXPECT_EQ(servertap_state()["commands"].size(), 0u);
  // With the right key the same test goes through.
  push_config(preset(), servertap_["key"]);
  auto res = ws_->call("action.test", {{"action", action}});
  ASSERT_TRUE(res);
  EXPECT_TRUE((*res)["ok"].get<bool>()) << res->dump();
  EXPECT_EQ(commands_when(1)[0]["command"], "say hello");
}

}  // namespace
}  // namespace tvx::live
