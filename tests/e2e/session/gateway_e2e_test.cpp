#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "net/http_client.h"
#include "host/session/crypto.h"
#include "host/session/gateway.h"
#include "host/session/machine_id.h"
#include "host/session/session_store.h"
#include "tests/e2e/session/helpers.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
namespace fs = std::filesystem;

// One devserver for the suite: the process-wide HTTP client trusts the first authority it saw.
class Gateway : public ::testing::Test {
 protected:
  static DevServer& server() { return shared_devserver(); }

  void SetUp() override { config_ = devserver_config(server()); }

  // A second host on the same folder acts as a restarted launcher and finds the session file the
  // first one left.
  std::unique_ptr<HostContext> host(const fs::path& app_data) { return make_host(config_, app_data); }

  // A fresh account; the name is unique per test.
  std::pair<std::string, std::string> new_user() {
    // The process id keeps runs apart and the counter keeps tests apart: process 51234 names its
    // first user gw1234u1.
    static std::atomic<int> n{0};
    std::string name = "gw" + std::to_string(getpid() % 10000) + "u" + std::to_string(++n);
    std::string out;
    EXPECT_EQ(server().admin({"add-user", "--username", name, "--password", "Secret#123",
                              "--max-devices", "10"},
                             &out),
              0)
        << out;
    return {name, "Secret#123"};
  }

  // For commands expected to reach an answer. A server refusal such as BANNED still passes here,
  // because it is an ok Outcome whose JSON says success: false. Checks for errors such as "bad
  // path" call the command directly.
  static json call(HostContext& h, const std::string& name, const json& args) {
    Outcome o = h.commands.call(name, args);
    EXPECT_TRUE(o.is_ok()) << name << ": " << o.error();
    return o.value();
  }
  // Returns the answer unjudged, so that a test can also use it for a sign-in that must be
  // refused.
  static json login(HostContext& h, const std::pair<std::string, std::string>& user) {
    return call(h, "tvx_api",
                {{"path", "/tvx/login"},
                 {"body", {{"identifier", user.first}, {"password", user.second}}}});
  }

  Config config_;
  TempDir dir_;
};

// Collects the host's events.
struct Events {
  explicit Events(HostContext& h) {
    // The callback holds a pointer to this object, so it must stay in place and outlive any event
    // the host sends.
    h.events.subscribe([this](const std::string& event, const json& payload) {
      std::lock_guard lock(mutex);
      seen.emplace_back(event, payload);
    });
  }
  // Hands out a copy made under the lock, so a test can inspect it while further events arrive.
  std::vector<std::pair<std::string, json>> all() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> seen;
};

TEST_F(Gateway, SignInKeepsTheSessionAwayFromThePages) {
  auto user = new_user();
  auto h = host(dir_ / "app");
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), false);
  json answer = login(*h, user);
  EXPECT_EQ(answer.value("success", false), true) << answer;
  EXPECT_FALSE(answer.contains("session")) << answer;
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), true);

  const fs::path file = dir_ / "app" / kSessionFileName;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file, since it holds the session token.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stored = parse_session_file(read_file(file));
  ASSERT_TRUE(stored);
  // Parsing the file and encoding the parts again must give the same bytes, so it contains nothing
  // beyond the token and its signature in the expected form.
  EXPECT_EQ(read_file(file), encode_session_file(stored->session, stored->sig));

  // The page sends a machine identifier of its own. The request still succeeds for the right
  // account, so the forged value did not displace the host's.
  json me = call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", {{"hwid", "forged"}}}});
  EXPECT_EQ(me.value("success", false), true) << me;
  EXPECT_EQ(me["account"].value("username", ""), user.first) << me;
  EXPECT_FALSE(me.contains("session"));
}

TEST_F(Gateway, RestartKeepsTheSessionAndAnotherUserLosesIt) {
  auto user = new_user();
  {
    auto h = host(dir_ / "app");
    ASSERT_EQ(login(*h, user).value("success", false), true);
  }
  {
    auto restarted = host(dir_ / "app");
    EXPECT_EQ(call(*restarted, "tvx_has_session", json::object()), true);
    // A null body is accepted here just like an empty object.
    EXPECT_EQ(call(*restarted, "tvx_api", {{"path", "/tvx/me"}, {"body", nullptr}})
                  .value("success", false),
              true);
  }
  // The stored signature covers the machine identity, which changes with USER, so the file no
  // longer verifies for this host.
  EnvVar other("USER", "someone-else");
  auto renamed = host(dir_ / "app");
  EXPECT_EQ(call(*renamed, "tvx_has_session", json::object()), false);
  EXPECT_FALSE(fs::exists(dir_ / "app" / kSessionFileName));  // signature failed: deleted
}

TEST_F(Gateway, BanEndsTheSessionButNotOnLogin) {
  auto user = new_user();
  auto h = host(dir_ / "app");
  Events events(*h);
  ASSERT_EQ(login(*h, user).value("success", false), true);
  std::string out;
  ASSERT_EQ(server().admin({"ban", "--username", user.first, "--reason", "test"}, &out), 0) << out;

  json again = login(*h, user);  // a session is sent, but sign-in answers never sign out
  EXPECT_EQ(again.value("code", ""), "BANNED") << again;
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), true);
  EXPECT_TRUE(events.all().empty());

  // The same BANNED code on a path other than sign-in does end the session, and it sends exactly
  // one event carrying the code.
  json me = call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}});
  EXPECT_EQ(me.value("code", ""), "BANNED") << me;
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), false);
  auto seen = events.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "tvx://signed-out");
  EXPECT_EQ(seen[0].second, "BANNED");
  server().admin({"unban", "--username", user.first});
}

TEST_F(Gateway, SessionFromAnotherMachineEndsOnTheServersWord) {
  auto user = new_user();
  // Kept outside the block so the token survives the first host and the first USER value.
  std::string token;
  {
    EnvVar name("USER", "first-user");
    auto h = host(dir_ / "a");
    ASSERT_EQ(login(*h, user).value("success", false), true);
    token = parse_session_file(read_file(dir_ / "a" / kSessionFileName))->session;
  }
  // The same token, properly signed for a second machine identity.
  EnvVar name("USER", "second-user");
  const std::string other_id = compute_machine_id(config_.launcher_secret);
  // The local check passes because token and identity match the signature, and the host therefore
  // reports a session. The server tied the token to the first identity at sign-in, so only its
  // answer reveals the mismatch.
  write_file(dir_ / "b" / kSessionFileName,
             encode_session_file(token, session_signature(config_.session_key, token, other_id)));
  auto h = host(dir_ / "b");
  Events events(*h);
  ASSERT_EQ(call(*h, "tvx_has_session", json::object()), true);
  json me = call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}});
  EXPECT_EQ(me.value("code", ""), "HWID_MISMATCH") << me;
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), false);
  auto seen = events.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, "HWID_MISMATCH");
}

TEST_F(Gateway, LogoutClearsAndNoSessionAnswerWithoutSessionIsQuiet) {
  auto user = new_user();
  auto h = host(dir_ / "app");
  Events events(*h);
  json me = call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}});
  EXPECT_EQ(me.value("code", ""), "NO_SESSION") << me;
  EXPECT_TRUE(events.all().empty());  // nothing was sent, so nothing ends
  ASSERT_EQ(login(*h, user).value("success", false), true);
  // Logging out at the page's own request clears the session without a signed-out event; the event
  // is for endings the page did not ask for.
  call(*h, "tvx_api", {{"path", "/tvx/logout"}, {"body", json::object()}});
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), false);
  EXPECT_TRUE(events.all().empty());
}

TEST_F(Gateway, PublicReadsAndBadPaths) {
  // No one signs in here: these reads must work without a session.
  auto h = host(dir_ / "app");
  json catalog = call(*h, "tvx_get", {{"path", "/tvx/catalog"}});
  EXPECT_EQ(catalog.value("success", false), true);
  EXPECT_TRUE(catalog["games"].is_array());
  json gallery = call(*h, "tvx_get", {{"path", "/kx/games/neon-drift/gallery"}});
  EXPECT_EQ(gallery.value("success", false), true) << gallery;
  // Refused in turn: an admin path, a path with no name after the prefix, a path that tvx_api
  // accepts but tvx_get does not, and a gallery whose game name is "a". The error Outcome sets
  // these apart from a refusal by the server, which would arrive as JSON.
  for (auto [name, args] : std::vector<std::pair<std::string, json>>{
           {"tvx_api", {{"path", "/tvx/admin/users"}, {"body", json::object()}}},
           {"tvx_api", {{"path", "/tvx/"}, {"body", json::object()}}},
           {"tvx_get", {{"path", "/tvx/me"}}},
           {"tvx_get", {{"path", "/kx/games/a/gallery"}}},
       }) {
    Outcome o = h->commands.call(name, args);
    EXPECT_FALSE(o.is_ok());
    EXPECT_EQ(o.error(), "bad path") << args;
  }
}

TEST_F(Gateway, AvatarUpload) {
  auto user = new_user();
  auto h = host(dir_ / "app");
  // Returns the raw Outcome because the cases differ in kind: a missing session or a bad size
  // gives JSON with a code, while a bad type, header or path gives an error.
  auto upload = [&](size_t size, const std::string& mime, json extra) {
    json bytes = json::array();
    // A real 1x1 PNG, padded up to the size asked for.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The picture is exactly 70 bytes, so size 70 sends it unpadded, a larger size adds zeros and
    // 0 sends an empty list.
    for (size_t i = 0; i < size; ++i) bytes.push_back(i < sizeof png ? png[i] : 0);
    return h->commands.call("tvx_upload", {{"path", "/tvx/account/avatar"},
                                           {"bytes", bytes},
                                           {"mime", mime},
                                           {"extraHeaders", extra}});
  };
  // Tried before signing in: even a valid picture needs a session.
  EXPECT_EQ(upload(70, "image/png", nullptr).value().value("code", ""), "NO_SESSION");
  ASSERT_EQ(login(*h, user).value("success", false), true);
  Outcome ok = upload(70, "image/png", nullptr);
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(ok.value().value("success", false), true) << ok.value();
  EXPECT_EQ(upload(0, "image/png", nullptr).value().value("code", ""), "BAD_IMAGE");
  // 3145729 is 3 * 1024 * 1024 + 1, one byte more than 3 MiB. Together with the empty upload
  // above, it covers both ends of the size range.
  EXPECT_EQ(upload(3145729, "image/png", nullptr).value().value("code", ""), "BAD_IMAGE");
  EXPECT_EQ(upload(70, "image/gif", nullptr).error(), "bad type");
  EXPECT_EQ(upload(70, "image/png", {{"X-Other", "1"}}).error(), "bad header");
  // The picture type and headers are acceptable here, so the path alone causes the refusal.
  EXPECT_EQ(h->commands
                .call("tvx_upload", {{"path", "/tvx/account/update"},
                                     {"bytes", json::array({1})},
                                     {"mime", "image/png"},
                                     {"extraHeaders", nullptr}})
                .error(),
            "bad path");
}

TEST_F(Gateway, OfflineWhenTheServerIsDown) {
  auto h = host(dir_ / "app");
  server().stop();
  json api = call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}});
  json get = call(*h, "tvx_get", {{"path", "/tvx/catalog"}});
  // The suite shares this server, so it is started again before anything is compared and later
  // tests find it running.
  server().start();
  const json offline = {{"success", false},
                        {"code", "OFFLINE"},
                        {"message", "เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่"}};
  EXPECT_EQ(api, offline);
  EXPECT_EQ(get, offline);
  // The same host recovers without being rebuilt. It still uses the origin from its config, so the
  // restarted server has to answer there.
  EXPECT_EQ(call(*h, "tvx_get", {{"path", "/tvx/catalog"}}).value("success", false), true);
}

// Keys stand out of alphabetical order at each level (zeta before alpha, b before a, y before x),
// so a JSON type that sorts them would fail the comparison. There are no spaces because dump()
// writes none.
constexpr const char* kUnsortedAnswer =
    R"({"success":true,"zeta":1,"alpha":{"b":2,"a":1},"list":[{"y":1,"x":2}]})";

TEST_F(Gateway, AnswersThatAreNotJson) {
  // Declared before the server so that they outlive its handler, which writes to them. The mutex
  // is needed because requests are handled off the test thread.
  std::mutex got_mutex;
  std::vector<LocalRequest> got;
  LocalHttpServer odd([&](const LocalRequest& request) {
    {
      std::lock_guard lock(got_mutex);
      got.push_back(request);
    }
    const std::string& target = request.target;
    if (target == "/api/tvx/account/avatar")
      return http_response(200, "application/json", R"({"success":true})");
    // Must come before the plain login case, which would otherwise catch this request too. A body
    // containing "keep" gets a short token that the host stores; other logins get one of 300
    // characters.
    if (target == "/api/tvx/login" && request.body.find("keep") != std::string::npos)
      return http_response(200, "application/json", R"({"success":true,"session":"kept-token"})");
    if (target == "/api/tvx/login")
      return http_response(200, "application/json",
                           R"({"success":true,"session":")" + std::string(300, 's') + R"("})");
    if (target == "/api/tvx/order")
      return http_response(200, "application/json", kUnsortedAnswer);
    if (target == "/api/tvx/teapot")
      return http_response(418, "application/json", R"({"success":false,"code":"TEAPOT"})");
    // Everything else gets an HTML error page, which is what the BAD_RESPONSE checks below run
    // into.
    return http_response(502, "text/html", "<html><body>Bad Gateway</body></html>");
  });
  Config config = config_;
  config.api_origin = odd.origin();
  auto h = make_host(config, dir_ / "app");
  const json bad = {{"success", false},
                    {"code", "BAD_RESPONSE"},
                    {"message", "เซิร์ฟเวอร์ตอบกลับไม่ถูกต้อง — ลองใหม่อีกครั้ง"}};
  EXPECT_EQ(call(*h, "tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}}), bad);
  EXPECT_EQ(call(*h, "tvx_get", {{"path", "/tvx/catalog"}}), bad);
  // Keys reach the pages in the order the server sent them, at every level.
  EXPECT_EQ(call(*h, "tvx_api", {{"path", "/tvx/order"}, {"body", json::object()}}).dump(),
            kUnsortedAnswer);
  // An error status with a JSON body passes through as it is.
  EXPECT_EQ(call(*h, "tvx_api", {{"path", "/tvx/teapot"}, {"body", json::object()}}),
            json({{"success", false}, {"code", "TEAPOT"}}));
  // An oversized token is removed but not kept.
  EXPECT_EQ(call(*h, "tvx_api", {{"path", "/tvx/login"}, {"body", json::object()}}),
            json({{"success", true}}));
  EXPECT_EQ(call(*h, "tvx_has_session", json::object()), false);

  // The largest picture allowed goes out whole, with the session and identifier in headers.
  ASSERT_EQ(call(*h, "tvx_api", {{"path", "/tvx/login"}, {"body", {{"keep", 1}}}}),
            json({{"success", true}}));
  json bytes = json::array();
  // The values run 0 to 255 and start over, so a lost, shifted or altered byte can be noticed on
  // arrival.
  for (size_t i = 0; i < kMaxImageBytes; ++i) bytes.push_back(i & 255);
  EXPECT_EQ(call(*h, "tvx_upload", {{"path", "/tvx/account/avatar"},
                                    {"bytes", bytes},
                                    {"mime", "image/webp"},
                                    {"extraHeaders", json::object()}}),
            json({{"success", true}}));
  // Held to the end of the test, because up refers to an element inside got.
  std::lock_guard lock(got_mutex);
  ASSERT_FALSE(got.empty());
  // The upload was the last request made, so it is the last one recorded.
  const LocalRequest& up = got.back();
  EXPECT_EQ(up.target, "/api/tvx/account/avatar");
  EXPECT_EQ(up.body.size(), kMaxImageBytes);
  // 257 & 255 is 1, so this looks at a byte just past the first wrap of the pattern.
  EXPECT_EQ(static_cast<unsigned char>(up.body[257]), 1);
  // Including the line end makes this match the whole header value, not just its beginning.
  EXPECT_NE(up.head.find("x-tvx-session: kept-token\r\n"), std::string::npos) << up.head;
  EXPECT_NE(up.head.find("Content-Type: image/webp\r\n"), std::string::npos) << up.head;
  EXPECT_NE(up.head.find("x-tvx-hwid: " + compute_machine_id(config.launcher_secret)),
            std::string::npos);
}

}  // namespace
}  // namespace tvx::test

namespace tvx {
namespace {

// The window shell allows the API host's certificate in the web view only after a connection
// verified against the configured authority handed it back.
TEST(SharedClient, HandsBackTheServersCertificateOnlyWhenItVerified) {
  const Config config = test::devserver_config(test::shared_devserver());
  HttpRequest request;
  request.url = config.api_origin + "/";
  request.want_certificate = true;
  auto verified = HttpClient::shared(config).send(request);
  ASSERT_TRUE(verified.ok()) << verified.error_text;
  // The shared client may still hold a connection from an earlier test. A count of 1 shows that
  // this request made its own, with a handshake that presents the certificate.
  EXPECT_EQ(verified.new_connections, 1);
  EXPECT_NE(verified.server_certificate_pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);

  Config untrusting = config;
  // Without the configured authority only the system's trust store is left, and the dev server's
  // certificate does not verify against it.
  untrusting.ca_file.clear();
  // Built separately because the shared client keeps the first authority it was given and would go
  // on accepting the server.
  HttpClient system_trust_only(untrusting);
  auto refused = system_trust_only.send(request);
  EXPECT_EQ(refused.error, HttpResult::Error::Tls);
  // A failed handshake must not hand back the certificate, or the web view could be told to allow
  // one that never verified.
  EXPECT_TRUE(refused.server_certificate_pem.empty());
}

}  // namespace
}  // namespace tvx
