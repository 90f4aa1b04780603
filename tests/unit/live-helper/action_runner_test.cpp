#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>

#include "live-helper/actions/action_runner.h"
#include "live-helper/actions/servertap.h"

namespace tvx::live::actions {
namespace {

using namespace std::chrono_literals;

// A delay line matches in either case and turns into a step with an empty command. A missing,
// unreadable or negative number gives 0, and 99999999 is cut to 60000. "delayed start" stays a
// command because the word has to end after "delay". A lone "/" gives no step at all, while a name
// with no usable character still leaves "say " with its trailing space.
TEST(ServerTapLines, SplitsFillsAndNeverLetsANameAddACommand) {
  struct Case {
    const char* command;
    const char* user;
    const char* player;
    std::vector<std::pair<std::string, int>> steps;  // command, or "" + delay
  };
  const Case cases[] = {
      {"/say Hi {username}\ndelay 1000\ngive {playername} diamond 1", "amy_1", "Steve",
       {{"say Hi amy_1", 0}, {"", 1000}, {"give Steve diamond 1", 0}}},
      {"  \n\r\nsay a\r\n\n", "x", "", {{"say a", 0}}},
      {"DELAY 5\ndelay\ndelay abc\ndelay 99999999\ndelay -3\ndelayed start", "x", "",
       {{"", 5}, {"", 0}, {"", 0}, {"", 60000}, {"", 0}, {"delayed start", 0}}},
      // Names keep only the characters of a user name: no second command, no selector, no JSON.
      {"say {username}", "bob\nop bob", "", {{"say bobopbob", 0}}},
      {"tp {username} {playername}", "@a[r=5]", "Ste ve\"}", {{"tp ar5 Steve", 0}}},
      {"say {username}", "น้องแมว", "", {{"say ", 0}}},
      {"say \x01hi\x7f", "x", "", {{"say hi", 0}}},
      {"/", "x", "", {}},
  };
  for (const auto& c : cases) {
    auto steps = mc_steps(c.command, c.user, c.player);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& s : steps) got.emplace_back(s.command, s.delay_ms);
    EXPECT_EQ(got, c.steps) << c.command;
  }
  std::string many;
  // The bound has to cut the surplus lines, not reject the whole text. The check needs kMaxMcLines
  // to be at most 500, so raise this loop count if the bound ever grows past it.
  for (int i = 0; i < 500; ++i) many += "say " + std::to_string(i) + "\n";
  EXPECT_EQ(mc_steps(many, "", "").size(), bounds::kMaxMcLines);
}

TEST(ServerTapRequest, FormKeyHeaderAndAddress) {
  const std::pair<const char*, const char*> encoded[] = {
      {"say hi", "say+hi"}, {"a&b=c", "a%26b%3Dc"}, {"give @p 1", "give+%40p+1"}, {"ก", "%E0%B8%81"}};
  for (const auto& [in, out] : encoded) EXPECT_EQ(form_encode(in), out) << in;

  ServerTapSettings s{"http://127.0.0.1:4567/v1/server/exec", "sec\r\nX-Evil: 1", "p", ""};
  auto req = servertap_request(s, "say hi");
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, s.url);
  EXPECT_EQ(req.body, "command=say+hi");
  ASSERT_FALSE(req.headers.empty());
  EXPECT_EQ(req.headers[0], (std::pair<std::string, std::string>{"key", "secX-Evil: 1"}));
  EXPECT_FALSE(req.follow_redirects);

  const std::pair<const char*, bool> urls[] = {{"", false},          {"http://127.0.0.1:4567/v1/server/exec", true},
                                               {"https://mc.example/v1/server/exec", true},
                                               {"ftp://x/y", false}, {"file:///etc/passwd", false},
                                               {"http://a b/", false}, {"http://", false}};
  for (const auto& [url, ok] : urls) EXPECT_EQ(!servertap_url_problem(url), ok) << url;
}

// The Timeout and Connect rows carry status 0, so their text must come from the error and not from
// the status. The matching is by substring, which leaves the rest of the wording free to change.
TEST(ServerTapRequest, FailuresAreToldInTheStreamersWords) {
  struct Case {
    HttpResult::Error error;
    long status;
    const char* contains;  // nullptr: success
  };
  const Case cases[] = {
      {HttpResult::Error::None, 200, nullptr},          {HttpResult::Error::None, 204, nullptr},
      {HttpResult::Error::None, 401, "ปฏิเสธ Key"},     {HttpResult::Error::None, 403, "ปฏิเสธ Key"},
      {HttpResult::Error::None, 404, "HTTP 404"},       {HttpResult::Error::None, 500, "HTTP 500"},
      {HttpResult::Error::Timeout, 0, "ไม่ตอบภายใน"},   {HttpResult::Error::Connect, 0, "เชื่อมต่อ ServerTap ไม่ได้"},
  };
  for (const auto& c : cases) {
    HttpResult r;
    r.error = c.error;
    r.status = c.status;
    auto failure = servertap_failure(r);
    if (!c.contains) {
      EXPECT_FALSE(failure) << c.status;
    } else {
      // Must be an ASSERT: the next line dereferences the optional.
      ASSERT_TRUE(failure) << c.status;
      EXPECT_NE(failure->find(c.contains), std::string::npos) << *failure;
    }
  }
}

// A runner with a fake launcher (key answers held until released) and a fake ServerTap.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest()
      : servertap_(io_, [this](std::function<void()> job) { boost::asio::post(io_, std::move(job)); },
                   [this](const HttpRequest& req) {
                     requests_.push_back(req);
                     HttpResult r;
                     r.status = status_;
                     return r;
                   }),
        runner_(io_,
                [this](const stdio::KeyJob& job, std::function<void(stdio::KeyOutcome)> done) {
                  key_jobs_.push_back(job);
                  if (hold_keys_) {
                    held_.push_back(std::move(done));
                  } else {
                    done({key_ok_, key_ok_ ? "" : "busy"});
                  }
                },
                servertap_, [this](const std::string& type, const std::string& text) { logs_.push_back(type + ": " + text); }) {
    runner_.set_settings({"http://127.0.0.1:1/v1/server/exec", "secret", "Steve", ""});
  }

  // Runs whatever is ready and never waits for a timer that is still pending. The restart is
  // needed because an io_context that ran out of work stays stopped and would poll nothing. The
  // loop count bounds handlers that keep posting new ones.
  void settle() {
    io_.restart();
    for (int i = 0; i < 100000 && io_.poll() > 0; ++i) {
    }
  }
  // Runs until `done` or until the deadline that only bounds a hang.
  template <typename Pred>
  void run_until(Pred done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io_.restart();
      // The 50 ms limit brings control back to check the predicate and the deadline even when no
      // handler is ready.
      io_.run_one_for(50ms);
    }
  }
  bool logged(const std::string& part) const {
    for (const auto& l : logs_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Declared first so that it is destroyed last, after the client and the runner that were built
  // on it.
  boost::asio::io_context io_;
  std::vector<HttpRequest> requests_;
  long status_ = 200;
  std::vector<stdio::KeyJob> key_jobs_;
  bool hold_keys_ = false;
  bool key_ok_ = true;
  std::vector<std::function<void(stdio::KeyOutcome)>> held_;
  std::vector<std::string> logs_;
  // Has to stay above runner_: members are built in declaration order, and the runner's
  // constructor is handed this client.
  ServerTapClient servertap_;
  ActionRunner runner_;
};

// The action with an unknown key must not spoil the preset: "k" and "m" still have to compile and
// run beside it.
json test_preset() {
  return json{{"actions", json::array({json{{"id", "k"}, {"type", "key"}, {"command", "{ctrl+a}{1}"}, {"holdMs", 70}},
                                       json{{"id", "m"}, {"type", "mc"}, {"command", "say {username}\ndelay 20\ngive {playername} x"}},
                                       json{{"id", "bad"}, {"type", "key"}, {"command", "{nosuchkey}"}}})}};
}

// The unknown id "nope" is passed over without a log line. Requests and key jobs are recorded in
// separate vectors, so the order is compared within each kind and not between them.
TEST_F(RunnerTest, RunsIdsInOrderWithKeysAndServerTapCommands) {
  runner_.set_rules(compile_preset(test_preset()));
  std::optional<std::string> result = "not yet";
  runner_.run_ids({"m", "k", "nope"}, "amy");
  // The "delay 20" line puts a real timer between the two requests, so settle would return too
  // early here.
  run_until([&] { return requests_.size() == 2 && key_jobs_.size() == 1; });
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].body, "command=say+amy");
  EXPECT_EQ(requests_[1].body, "command=give+Steve+x");
  EXPECT_EQ(requests_[0].headers[0].second, "secret");
  ASSERT_EQ(key_jobs_.size(), 1u);
  // "{ctrl+a}" is one combo of two codes pressed together, and "{1}" is a second combo. The hold
  // of 70 comes from the preset; the gap of 30 is a default, since the preset gives none.
  EXPECT_EQ(key_jobs_[0].combos, (std::vector<std::vector<int>>{{17, 65}, {49}}));
  EXPECT_EQ(key_jobs_[0].hold_ms, 70u);
  EXPECT_EQ(key_jobs_[0].gap_ms, 30u);
  EXPECT_TRUE(logs_.empty());
}

TEST_F(RunnerTest, FailuresAreLoggedAndReportedToATest) {
  struct Case {
    json action;
    long status;
    bool key_ok;
    const char* says;  // nullptr: success
  };
  const Case cases[] = {
      {json{{"type", "mc"}, {"command", "say hi"}}, 200, true, nullptr},
      {json{{"type", "mc"}, {"command", "say hi"}}, 401, true, "ปฏิเสธ Key"},
      {json{{"type", "mc"}, {"command", "say hi"}}, 500, true, "HTTP 500"},
      {json{{"type", "key"}, {"command", "{1}"}}, 200, true, nullptr},
      {json{{"type", "key"}, {"command", "{1}"}}, 200, false, "กดปุ่มไม่สำเร็จ"},
      {json{{"type", "key"}, {"command", "{nosuchkey}"}}, 200, true, "ไม่รู้จักปุ่ม"},
      {json{{"type", "key"}, {"command", "no braces"}}, 200, true, "ใช้ไม่ได้"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    key_ok_ = c.key_ok;
    // Cleared for each row, or a message logged by an earlier row could satisfy the check at the
    // end.
    logs_.clear();
    // The outer optional tells whether the callback has run; the inner one is empty on success and
    // holds the error text on failure.
    std::optional<std::optional<std::string>> result;
    runner_.run_action(*read_action(c.action, false), "tester", [&](std::optional<std::string> e) { result = e; });
    run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result) << c.action;
    if (!c.says) {
      // The streamed text is evaluated only when the expectation fails, which is exactly when the
      // inner optional holds a value.
      EXPECT_FALSE(*result) << **result;
      continue;
    }
    ASSERT_TRUE(*result) << c.action;
    EXPECT_NE((*result)->find(c.says), std::string::npos) << **result;
    EXPECT_TRUE(logged(c.says)) << c.action;
  }
}

TEST_F(RunnerTest, ServerTapSettingsMissing) {
  runner_.set_settings({"", "", "", ""});
  std::optional<std::optional<std::string>> result;
  runner_.run_action(*read_action(json{{"type", "mc"}, {"command", "say hi"}}, false), "t",
                     [&](std::optional<std::string> e) { result = e; });
  run_until([&] { return result.has_value(); });
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(logged("URL ของ ServerTap"));
  EXPECT_TRUE(requests_.empty());
}

TEST_F(RunnerTest, AFloodOfRunsIsBoundedAndDrains) {
  runner_.set_rules(compile_preset(test_preset()));
  hold_keys_ = true;  // the launcher answers nothing for now
  // Five more than can be admitted: those five must be refused with a log line and never reach the
  // launcher.
  const std::size_t total = bounds::kMaxActiveRuns + bounds::kMaxWaitingRuns + 5;
  for (std::size_t i = 0; i < total; ++i) runner_.run_ids({"k"}, "v" + std::to_string(i));
  settle();
  EXPECT_EQ(runner_.active(), bounds::kMaxActiveRuns);
  EXPECT_EQ(runner_.waiting(), bounds::kMaxWaitingRuns);
  EXPECT_EQ(held_.size(), bounds::kMaxActiveRuns);
  EXPECT_TRUE(logged("ค้างคิว"));
  // Answers let the waiting runs through, in order, until everything admitted has run.
  while (!held_.empty()) {
    // The callbacks are moved out first because an answer can start a waiting run, whose key job
    // is pushed to held_ and would invalidate a loop over it.
    auto pending = std::move(held_);
    held_.clear();
    for (auto& done : pending) done({true, ""});
    settle();
  }
  EXPECT_EQ(key_jobs_.size(), bounds::kMaxActiveRuns + bounds::kMaxWaitingRuns);
  EXPECT_EQ(runner_.active(), 0u);
  EXPECT_EQ(runner_.waiting(), 0u);
}

TEST_F(RunnerTest, TheServerTapQueueIsBounded) {
  // Nothing answers: every call waits on the (never run) worker.
  ServerTapClient stuck(io_, [](std::function<void()>) {}, [](const HttpRequest&) { return HttpResult{}; });
  ServerTapSettings s{"http://127.0.0.1:1/", "k", "", ""};
  int refused = 0;
  for (std::size_t i = 0; i < bounds::kServerTapQueue + 3; ++i) {
    stuck.exec(s, "say", [&](std::optional<std::string> e) { refused += e && *e == kServerTapQueueFull; });
  }
  settle();
  EXPECT_EQ(refused, 2);  // one in flight, kServerTapQueue waiting, two refused
  EXPECT_EQ(stuck.waiting(), bounds::kServerTapQueue);
}

}  // namespace
}  // namespace tvx::live::actions
