/*
 * Drives the Discord sign-in end to end: the login command blocks on its own thread while the test
 * thread plays the browser. The host is configured to record opened links in links.txt, from which
 * a test takes the authorize URL, follows the consent page and fetches the loopback callback that
 * ends the login. Other tests end the wait by denial, cancelling, a second login or a timeout, or
 * make the start of the login fail. Outcomes are compared as JSON, down to the Thai messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "host/session/discord.h"
#include "tests/e2e/session/helpers.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace {
namespace fs = std::filesystem;

// The href of the <a> tag with the given id, entities undone.
std::string link_href(const std::string& page, const std::string& id) {
  // Going back from the id to the nearest "<a" lets href stand on either side of the id within the
  // tag.
  auto at = page.find("id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  auto open = page.rfind("<a", at);
  auto close = page.find('>', at);
  std::string tag = page.substr(open, close - open);
  auto h = tag.find("href=\"");
  if (h == std::string::npos) return {};
  // The 6 is the length of href=" and the value runs to the next quote: <a href="/x?a=1&amp;b=2"
  // id="deny"> gives /x?a=1&b=2 after the loop below.
  std::string href = tag.substr(h + 6, tag.find('"', h + 6) - h - 6);
  for (size_t p; (p = href.find("&amp;")) != std::string::npos;) href.replace(p, 5, "&");
  return href;
}

int port_of(const std::string& url) {  // http://127.0.0.1:PORT/...
  auto colon = url.find(':', url.find("//") + 2);
  return std::stoi(url.substr(colon + 1));
}

class Discord : public ::testing::Test {
 protected:
  static DevServer& server() { return shared_devserver(); }

  void SetUp() override {
    config_ = devserver_config(server());
    // Links go to a file instead of a real browser, and raising the window only counts, so tests
    // can check both without a desktop.
    config_.link_opener = "record:" + (dir_ / "links.txt").string();
    host_ = make_host(config_, dir_ / "app");
    host_->window.raise_and_focus = [this] { ++raised_; };
  }

  // launch::async is required: a deferred call would not begin until get(), and the test would
  // wait for a URL nobody had requested. The future's destructor waits for the command, so h must
  // outlive it.
  std::future<Outcome> start_login(HostContext& h) {
    return std::async(std::launch::async,
                      [&h] { return h.commands.call("tvx_discord_login", json::object()); });
  }

  // Waits for the n-th URL the launcher handed to the browser.
  std::string opened_url(size_t n = 1) {
    std::string line;
    // A line counts only once its newline is there, so a half-written URL is never returned. With
    // "A\nB\n" and n = 2, start moves from 0 to 2, end is 3 and the result is "B". If the wait
    // fails, the test is marked failed and the result is empty.
    EXPECT_TRUE(wait_until([&] {
      if (!fs::exists(dir_ / "links.txt")) return false;
      std::string text = read_file(dir_ / "links.txt");
      size_t start = 0;
      for (size_t i = 1; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
      }
      auto end = text.find('\n', start);
      if (end == std::string::npos) return false;
      line = text.substr(start, end - start);
      return true;
    }));
    return line;
  }

  // Plays the browser up to Discord's redirect: the Location that leads back to the launcher.
  std::string consent(const std::string& authorize_url, const std::string& which) {
    // rfind at position 0 can match only at the start of the string, so a result of 0 means
    // "begins with".
    EXPECT_EQ(authorize_url.rfind(config_.discord_site + "/", 0), 0u) << authorize_url;
    BrowserReply page = browser_get(authorize_url, server().ca_file().string());
    EXPECT_EQ(page.status, 200) << page.error;
    std::string href = link_href(page.body, which);
    EXPECT_FALSE(href.empty()) << page.body;
    if (href.rfind("http", 0) != 0) href = server().origin() + href;
    // The 302 is examined, not followed. Fetching its Location completes the sign-in, and each
    // test decides when that happens.
    BrowserReply redirect = browser_get(href, server().ca_file().string());
    EXPECT_EQ(redirect.status, 302) << redirect.error;
    EXPECT_EQ(redirect.location.rfind("http://127.0.0.1:", 0), 0u) << redirect.location;
    return redirect.location;
  }

  // A denied, cancelled or timed-out login is still an ok Outcome; the failure is in its JSON.
  // get() empties the future, so call this once per login.
  static json result(std::future<Outcome>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    Outcome o = f.get();
    EXPECT_TRUE(o.is_ok()) << o.error();
    return o.value();
  }

  Config config_;
  // Members are destroyed in reverse order, so the host goes before the directory it keeps its
  // files in.
  TempDir dir_;
  std::unique_ptr<HostContext> host_;
  std::atomic<int> raised_{0};
};

TEST_F(Discord, ApproveSignsIn) {
  auto login = start_login(*host_);
  std::string callback = consent(opened_url(), "approve");
  const int port = port_of(callback);

  // Probes and junk first: each is answered or dropped and the wait goes on.
  EXPECT_EQ(raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"),
            kNotFoundResponse);
  EXPECT_EQ(raw_exchange(port, std::string(9000, 'x')), "");  // no line within 8 KiB: dropped
  // Bytes that are not HTTP but end in a blank line get the same answer as an unknown path.
  EXPECT_EQ(raw_exchange(port, "\x16\x03\x01garbage\r\n\r\n"), kNotFoundResponse);
  // A zero wait only polls: the login must still be pending after all the junk, and the window not
  // yet raised.
  EXPECT_EQ(login.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(raised_, 0);

  BrowserReply back = browser_get(callback);
  EXPECT_EQ(back.status, 200) << back.error;
  EXPECT_NE(back.body.find("เข้าสู่ระบบสำเร็จ"), std::string::npos);
  json answer = result(login);
  EXPECT_EQ(answer.value("success", false), true) << answer;
  EXPECT_TRUE(answer.contains("account"));
  EXPECT_FALSE(answer.contains("session"));
  EXPECT_EQ(raised_, 1);
  EXPECT_EQ(host_->commands.call("tvx_has_session", json::object()).value(), true);
  // Asks the server itself, which shows that the stored session works and not merely that one
  // exists.
  json me = host_->commands.call("tvx_api", {{"path", "/tvx/me"}, {"body", json::object()}}).value();
  EXPECT_EQ(me.value("success", false), true) << me;
  // The listener is gone once the sign-in ended.
  EXPECT_EQ(raw_exchange(port, "GET / HTTP/1.1\r\n\r\n").rfind("connect:", 0), 0u);
}

TEST_F(Discord, DenyEndsWithTheCancelledOnDiscordResult) {
  auto login = start_login(*host_);
  std::string callback = consent(opened_url(), "deny");
  // Refusal also comes back through the callback, so it must be fetched before the login can end.
  // Its code, access_denied, differs from the CANCELLED of a cancel made in the launcher.
  BrowserReply back = browser_get(callback);
  EXPECT_NE(back.body.find("ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว"), std::string::npos);
  EXPECT_EQ(result(login), json({{"success", false},
                                 {"code", "access_denied"},
                                 {"message", "ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว"}}));
  EXPECT_EQ(host_->commands.call("tvx_has_session", json::object()).value(), false);
}

TEST_F(Discord, SilentConnectionIsDroppedAfterFiveSeconds) {
  auto login = start_login(*host_);
  std::string callback = consent(opened_url(), "approve");
  // A peer that connects and says nothing holds the one-at-a-time listener, then is dropped.
  auto silent = std::async(std::launch::async,
                           [&] { return raw_exchange(port_of(callback), "GET /tvx-callback?tic"); });
  ASSERT_EQ(silent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(silent.get(), "");
  browser_get(callback);
  EXPECT_EQ(result(login).value("success", false), true);
}

TEST_F(Discord, CancelEndsTheWait) {
  EXPECT_TRUE(host_->commands.call("tvx_discord_cancel", json::object()).is_ok());  // idle: no-op
  auto login = start_login(*host_);
  // Waiting for the URL makes sure the login is under way. A cancel sent earlier could find the
  // host idle and do nothing.
  opened_url();
  Outcome cancel = host_->commands.call("tvx_discord_cancel", json::object());
  EXPECT_TRUE(cancel.is_ok());
  EXPECT_EQ(cancel.value(), nullptr);
  EXPECT_EQ(result(login), json({{"success", false},
                                 {"code", "CANCELLED"},
                                 {"message", "ยกเลิกการเข้าสู่ระบบด้วย Discord"}}));
  EXPECT_EQ(raised_, 0);
}

TEST_F(Discord, ASecondSignInClosesTheFirst) {
  auto first = start_login(*host_);
  opened_url(1);
  auto second = start_login(*host_);
  EXPECT_EQ(result(first).value("code", ""), "CANCELLED");
  std::string callback = consent(opened_url(2), "approve");
  browser_get(callback);
  EXPECT_EQ(result(second).value("success", false), true);
}

TEST_F(Discord, TimesOut) {
  Config quick = config_;
  // Nobody fetches the callback, so the one-second limit is what ends this login.
  quick.discord_timeout_seconds = 1;
  auto h = make_host(quick, dir_ / "app");
  auto login = start_login(*h);
  EXPECT_EQ(result(login), json({{"success", false},
                                 {"code", "TIMEOUT"},
                                 {"message", "หมดเวลารอการยืนยันจาก Discord — ลองใหม่อีกครั้ง"}}));
}

TEST_F(Discord, StartAnswersThatCannotGoOn) {
  std::atomic<int> mode{0};
  LocalHttpServer api([&](const LocalRequest&) {
    // Modes 0 and 1 offer addresses the host must not open, mode 2 leaves the address out, and
    // anything else is a refusal by the server.
    switch (mode.load()) {
      case 0: return http_response(200, "application/json",
                                   R"({"success":true,"url":"https://evil.example/oauth2"})");
      case 1: return http_response(200, "application/json",
                                   R"({"success":true,"url":"http://127.0.0.1/discord/x"})");
      case 2: return http_response(200, "application/json", R"({"success":true})");
      default: return http_response(429, "application/json",
                                    R"({"success":false,"code":"RATE_LIMITED","message":"m"})");
    }
  });
  Config config = config_;
  config.api_origin = api.origin();
  auto h = make_host(config, dir_ / "app");
  const json bad = {{"success", false},
                    {"code", "BAD_RESPONSE"},
                    {"message", "เซิร์ฟเวอร์ตอบกลับไม่ถูกต้อง — ลองใหม่อีกครั้ง"}};
  for (int m : {0, 1, 2}) {
    mode = m;
    EXPECT_EQ(h->commands.call("tvx_discord_login", json::object()).value(), bad) << m;
  }
  mode = 3;
  // A well-formed refusal reaches the caller unchanged instead of turning into BAD_RESPONSE.
  EXPECT_EQ(h->commands.call("tvx_discord_login", json::object()).value(),
            json({{"success", false}, {"code", "RATE_LIMITED"}, {"message", "m"}}));
  EXPECT_FALSE(fs::exists(dir_ / "links.txt"));  // no browser was opened
}

TEST_F(Discord, BrowserThatCannotStart) {
  Config config = config_;
  // The "missing" folder does not exist, so the link cannot be recorded and opening it fails.
  config.link_opener = "record:" + (dir_ / "missing" / "links.txt").string();
  auto h = make_host(config, dir_ / "app");
  Outcome o = h->commands.call("tvx_discord_login", json::object());
  // Unlike a refused login, this is an error Outcome with no JSON answer. Only the start of the
  // text is compared, as the detail after it can vary.
  ASSERT_FALSE(o.is_ok());
  EXPECT_EQ(o.error().rfind("เปิดเบราว์เซอร์ไม่ได้: ", 0), 0u) << o.error();
}

}  // namespace
}  // namespace tvx::test
