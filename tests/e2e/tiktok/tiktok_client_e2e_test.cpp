// The TikTok LIVE client against a real devserver: room lookup, the signed fetch on both
// routes, the push WebSocket over TLS, streaks, likes, drops, stream end and hostile frames.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "devserver/tiktok/script.h"
#include "live-helper/events/dedupe.h"
#include "live-helper/tiktok/proto/webcast.pb.h"
#include "live-helper/tiktok/push_socket.h"
#include "core/config.h"
#include "live-helper/tiktok/client_params.h"
#include "live-helper/tiktok/tiktok_api.h"
#include "live-helper/tiktok/tiktok_client.h"
#include "live-helper/tiktok/webcast_decode.h"
#include "net/http_client.h"
#include "live-helper/tiktok/tiktok_settings.h"
#include "tests/support/devserver_process.h"

namespace tvx::live::tiktok {
namespace {
namespace asio = boost::asio;
using nlohmann::json;
using namespace std::chrono_literals;

// Bounds a hang only; every wait ends as soon as its condition holds.
constexpr auto kDeadline = 30s;

// Writes the high half of a byte first, so 0x0a 0x05 becomes "0a05". The unsigned loop variable
// keeps bytes above 127 from giving a negative index.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += d[c >> 4], out += d[c & 15];
  return out;
}

class TikTokE2E : public ::testing::Test {
 protected:
  // One server serves the whole suite, so its state carries over between tests. That is why the
  // tests use different streamer names and TearDown resets the switches.
  static void SetUpTestSuite() { server_ = new test::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    json cfg = json::parse(test::read_file(server_->config_file()));
    settings_ = tiktok_settings_from(cfg);
    // Short intervals let polling, reconnecting and heartbeats happen within a test, while the
    // long silence limit keeps quiet stretches from causing a reconnect.
    settings_.not_live_poll_ms = 150;
    settings_.reconnect_min_ms = 50;
    settings_.reconnect_max_ms = 400;
    settings_.heartbeat_ms = 500;
    settings_.silence_timeout_ms = 20000;
    io_thread_ = std::thread([this] { io_.run(); });
    client_ = make_client(settings_);
  }

  std::unique_ptr<Client> make_client(const TikTokSettings& settings) {
    // Jobs the client hands off run on pool_, so they do not hold up the io thread.
    Runtime rt{io_, [this](std::function<void()> job) { asio::post(pool_, std::move(job)); }};
    Sink sink;
    sink.on_event = [this](LiveEvent ev) {
      std::lock_guard l(mu_);
      events_.push_back(std::move(ev));
      cv_.notify_all();
    };
    sink.on_status = [this](const StatusUpdate& s) {
      std::lock_guard l(mu_);
      // Keeps the full history, not just the latest state, so a test can notice a state that
      // lasted a moment and can search from a chosen point.
      states_.push_back(s.state);
      cv_.notify_all();
    };
    // Does not notify, because no wait depends on the log; it is searched after the events have
    // arrived.
    sink.on_log = [this](const std::string& level, const std::string& text) {
      std::lock_guard l(mu_);
      logs_.push_back(level + ": " + text);
    };
    return std::make_unique<Client>(rt, settings, sink);
  }

  void TearDown() override {
    // The client is destroyed on the io thread, so no handler of its own can be running at that
    // moment. This has to happen before the context stops, or the posted job would not run and
    // on_io() would wait forever.
    on_io([this] { client_.reset(); });
    work_.reset();
    io_.stop();
    io_thread_.join();
    // The pool is joined last, letting jobs that were already handed off finish while the fixture
    // still exists.
    pool_.join();
    // Undoes what a test may have changed on the shared server, so the next one starts with both
    // routes up, quota left and the cookie check on.
    admin({"tiktok-sign", "--sign", "ok", "--euler", "ok", "--quota", "1000"});
    admin({"tiktok-cookies", "--check", "on"});
  }

  static std::string admin(const std::vector<std::string>& args) {
    std::string out;
    int rc = server_->admin(args, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }

  // One name serves as both the server account and the TikTok name, so the tests can use it for
  // connecting and for admin commands alike.
  static void add_streamer(const std::string& name) {
    server_->admin({"add-user", "--username", name, "--password", "Stream#2024x", "--tiktok", name});
  }

  // Runs `fn` on the io thread and waits for it.
  void on_io(std::function<void()> fn) {
    std::promise<void> done;
    // Capturing by reference works because this function does not return until the job has run.
    // Calling it from the io thread would deadlock, as the thread would wait for a job queued
    // behind itself.
    asio::post(io_, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  template <typename Pred>
  bool wait_for(Pred pred) {
    std::unique_lock l(mu_);
    // pred runs with mu_ held, so it may read the recorded vectors directly but must not lock mu_
    // again.
    return cv_.wait_for(l, kDeadline, [&] { return pred(); });
  }
  // from skips older history. After a dropped socket the "connected" of the first connection is
  // still in states_, and a search from 0 would accept it at once.
  bool wait_state(const std::string& state, size_t from = 0) {
    return wait_for([&] {
      for (size_t i = from; i < states_.size(); ++i)
        if (states_[i] == state) return true;
      return false;
    });
  }
  // Takes no lock, because the wait predicates call it while wait_for() already holds mu_.
  size_t count(EventKind k) {
    size_t n = 0;
    for (const auto& e : events_) n += e.kind == k;
    return n;
  }

  // on_io() returns once the probe has been started; the answer arrives later through the promise.
  // Waiting happens on the test thread, leaving the io thread free to do the work.
  json call_probe(const std::string& user) {
    std::promise<json> p;
    on_io([&] { client_->probe(user, [&](json j) { p.set_value(j); }); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    return f.get();
  }
  json call_test_live(const std::vector<std::string>& targets) {
    std::promise<json> p;
    // Follows the same pattern as call_probe(): start on the io thread, then wait here for the
    // callback.
    on_io([&] { client_->test_live(targets, [&](json j) { p.set_value(j); }); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    return f.get();
  }

  // A bare push handshake, with or without a cookie: "open" or the reason it closed.
  std::string try_open(const std::string& url, const std::string& cookie) {
    if (!tls_) tls_ = make_client_tls(settings_.ca_file);
    auto result = std::make_shared<std::promise<std::string>>();
    auto once = [result, told = std::make_shared<bool>(false)](const std::string& what) {
      if (!std::exchange(*told, true)) result->set_value(what);
    };
    std::shared_ptr<PushSocket> socket;
    PushHandlers h;
    h.on_open = [once] { once("open"); };
    h.on_closed = [once](const std::string& e) { once(e); };
    on_io([&] {
      socket = std::make_shared<PushSocket>(io_, *tls_, h, 1u << 20);
      socket->open(url, "test", 10000, cookie);
    });
    auto f = result->get_future();
    EXPECT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    std::string out = f.get();
    on_io([&] { socket->close(); });
    return out;
  }

  static test::DevServer* server_;
  TikTokSettings settings_;
  std::shared_ptr<asio::ssl::context> tls_;
  asio::io_context io_;
  // Without this guard io_.run() would return immediately, since nothing is queued when the thread
  // starts. It is built from io_, so io_ has to be declared first.
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  asio::thread_pool pool_{2};
  std::thread io_thread_;
  std::unique_ptr<Client> client_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LiveEvent> events_;
  std::vector<std::string> states_;
  std::vector<std::string> logs_;
};
test::DevServer* TikTokE2E::server_ = nullptr;

TEST_F(TikTokE2E, WaitsForTheStreamThenFollowsItToItsEnd) {
  add_streamer("streamer_one");
  // The name carries a leading "@" here and none in the other tests, so both spellings must work.
  // The stream has not started yet, which makes "not_live" the first result.
  on_io([&] { client_->connect("@streamer_one"); });
  ASSERT_TRUE(wait_state("not_live"));

  admin({"tiktok-start", "--user", "streamer_one"});
  // No second connect() is made: the client has to find the started stream through its own
  // polling.
  ASSERT_TRUE(wait_state("connected"));

  // A streak of five steps arrives as five gifts with the running count.
  admin({"tiktok-push", "--user", "streamer_one", "--event",
         R"({"type":"streak","user":"alice","giftId":5655,"steps":5})"});
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Gift) >= 5; }));
  {
    std::lock_guard l(mu_);
    std::vector<LiveEvent> gifts;
    for (const auto& e : events_)
      if (e.kind == EventKind::Gift) gifts.push_back(e);
    ASSERT_EQ(gifts.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      // The five steps count 1 to 5, and just the last one, at index 4, closes the streak. The
      // shared group id ties them together.
      EXPECT_EQ(gifts[i].repeat_count, i + 1);
      EXPECT_EQ(gifts[i].repeat_end, i == 4);
      EXPECT_EQ(gifts[i].group_id, gifts[0].group_id);
      EXPECT_EQ(gifts[i].gift_name, "Rose");
      EXPECT_EQ(gifts[i].user.unique_id, "alice");
      EXPECT_FALSE(gifts[i].msg_id.empty());
    }
  }

  // Likes, from a JSON-lines script.
  std::string script = server_->data_dir().string() + "/likes.jsonl";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the admin command reads it.
  std::ofstream(script) << R"({"type":"like","user":"bob","count":10})" << "\n"
                        << "# a comment line\n"
                        << R"({"type":"like","user":"cat","count":25})" << "\n";
  admin({"tiktok-push", "--user", "streamer_one", "--script", script});
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Like) >= 2; }));
  {
    std::lock_guard l(mu_);
    int64_t last_total = 0, sum = 0;
    // Adds up the single steps, 10 + 25 = 35, and keeps the last running total, which must agree
    // with the sum.
    for (const auto& e : events_)
      if (e.kind == EventKind::Like) sum += e.like_count, last_total = e.total_likes;
    EXPECT_EQ(sum, 35);
    EXPECT_EQ(last_total, 35);
  }

  // A dropped socket reconnects by itself; the stand-in re-sends recent messages with the
  // same ids, which is what the pipeline's de-duplication is for.
  size_t before;
  {
    std::lock_guard l(mu_);
    // Taken before the drop, so the waits below accept only states that come after it.
    before = states_.size();
  }
  admin({"tiktok-drop", "--user", "streamer_one"});
  ASSERT_TRUE(wait_state("connecting", before));
  ASSERT_TRUE(wait_state("connected", before));
  // Ten means the five gifts from before the drop plus the same five sent again.
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Gift) >= 10; }));
  {
    std::lock_guard l(mu_);
    std::map<std::string, int> seen;
    for (const auto& e : events_)
      if (e.kind == EventKind::Gift) ++seen[e.msg_id];
    // Five ids seen twice show that the client passes repeats on with their original ids and
    // leaves removing them to later code.
    EXPECT_EQ(seen.size(), 5u);
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 2) << id;
  }

  // The end of the stream: status leaves "connected" and waits for the next one.
  {
    std::lock_guard l(mu_);
    before = states_.size();
  }
  admin({"tiktok-end", "--user", "streamer_one"});
  // "not_live" was also the first state of this test, so the search has to start at before.
  ASSERT_TRUE(wait_state("not_live", before));
  EXPECT_EQ(count(EventKind::StreamEnd), 1u);
  // Status is read on the io thread, where the client changes it.
  on_io([&] { EXPECT_EQ(client_->status().state, "not_live"); });

  // disconnect stops everything.
  on_io([&] { client_->disconnect(); });
  on_io([&] { EXPECT_EQ(client_->status().state, "idle"); });
}

// TikTok answers only requests shaped as its web client's: the browser's parameters and the
// site's Referer and Origin on the room lookup, the push channel's parameters on the socket.
// A room counts as live in every state but "ended".
TEST_F(TikTokE2E, RequestsShapedAsTheWebClientsAndEveryStatusButEndedIsLive) {
  add_streamer("streamer_shape");
  json started = json::parse(admin({"tiktok-start", "--user", "streamer_shape", "--status", "3"}));
  Config cfg;
  cfg.ca_file = settings_.ca_file;
  HttpClient http(cfg);
  auto lookup = [&](const std::string& url, bool site_headers_too) {
    HttpRequest req;
    req.url = url;
    if (site_headers_too) req.headers = site_headers(settings_);
    HttpResult r = http.send(req);
    EXPECT_TRUE(r.ok()) << r.error_text;
    return parse_room_lookup(r.status, r.body);
  };
  const std::string bare = with_query(settings_.web_origin + settings_.room_lookup_path,
                                      {{"aid", "1988"}, {"sourceType", "54"}, {"uniqueId", "streamer_shape"}});
  EXPECT_EQ(lookup(bare, true).state, RoomLookup::State::Bad);  // the parameters the helper used to send
  EXPECT_EQ(lookup(room_lookup_url(settings_, "streamer_shape"), false).state, RoomLookup::State::Bad);
  RoomLookup live = lookup(room_lookup_url(settings_, "streamer_shape"), true);
  EXPECT_EQ(live.state, RoomLookup::State::Live);
  EXPECT_EQ(live.room_id, started["roomId"]);

  // The push address without one of the channel's own parameters is refused.
  admin({"tiktok-cookies", "--check", "off"});
  const std::string origin = settings_.web_origin;
  const std::string push = "wss://" + origin.substr(origin.find("://") + 3) + "/webcast/im/push/v2/";
  Params full = push_client_params(settings_);
  full["room_id"] = started["roomId"].get<std::string>();
  EXPECT_EQ(try_open(with_query(push, full), ""), "open");
  for (const char* param : {"identity", "live_id", "resp_content_type", "did_rule", "sup_ws_ds_opt", "heartbeat_duration",
                            "history_comment_count", "client_enter"}) {
    Params without = full;
    without.erase(param);
    EXPECT_NE(try_open(with_query(push, without), ""), "open") << param;
  }
  admin({"tiktok-cookies", "--check", "on"});

  // The client connects to the room in status 3.
  on_io([&] { client_->connect("streamer_shape"); });
  ASSERT_TRUE(wait_state("connected"));
}

TEST_F(TikTokE2E, NoSuchUserIsAnError) {
  on_io([&] { client_->connect("nobody_here_9"); });
  ASSERT_TRUE(wait_state("error"));
  json p = call_probe("nobody_here_9");
  // The probe reports its parts separately: the lookup worked, and its answer was that there is no
  // such user.
  EXPECT_TRUE(p["api"]["ok"]);
  EXPECT_FALSE(p["user"]["ok"]);
  EXPECT_EQ(p["user"]["why"], "notfound");
}

TEST_F(TikTokE2E, HostileFramesNeverBreakTheConnection) {
  add_streamer("streamer_two");
  admin({"tiktok-start", "--user", "streamer_two"});
  on_io([&] { client_->connect("streamer_two"); });
  ASSERT_TRUE(wait_state("connected"));

  webcast::PushFrame bomb;
  bomb.set_payload_type("msg");
  (*bomb.mutable_headers())["compress_type"] = "gzip";
  // Sixteen MiB of one letter compress to a small payload, so the size shows only once the client
  // unpacks it.
  bomb.set_payload(dev::tiktok::gzip_bytes(std::string(16u << 20, 'A')));
  webcast::Message huge;
  huge.set_method("WebcastChatMessage");
  webcast::ChatMessage chat;
  // A well-formed chat message whose text alone is 500,000 bytes, far above the 1000 checked at
  // the end.
  chat.set_content(std::string(500000, 'x'));
  huge.set_payload(chat.SerializeAsString());
  std::string file = server_->data_dir().string() + "/raw.bin";
  for (const std::string& raw : {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10), bomb.SerializeAsString(),
                                 dev::tiktok::build_push_frame({huge.SerializeAsString()}, 1, true, 1000),
                                 std::string("not protobuf at all")}) {
    // Truncating lets one file carry each frame in turn; the admin call finishes before the next
    // round overwrites it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << raw;
    admin({"tiktok-push", "--user", "streamer_two", "--raw-file", file});
  }
  // Announces a field of five bytes and then ends, so a parser runs out of data in the middle of a
  // valid start.
  admin({"tiktok-push", "--user", "streamer_two", "--raw-hex", hex("\x0a\x05")});
  // Sent last as a marker: its arrival shows that the client got past the bad frames and still
  // handles ordinary ones.
  admin({"tiktok-push", "--user", "streamer_two", "--event", R"({"type":"chat","user":"zed","comment":"still here"})"});
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : events_)
      if (e.comment == "still here") return true;
    return false;
  }));
  std::lock_guard l(mu_);
  // Covers the oversized chat whether it was shortened or dropped; either way no recorded comment
  // exceeds 1000 bytes.
  for (const auto& e : events_) EXPECT_LE(e.comment.size(), 1000u);
  EXPECT_EQ(states_.back(), "connected");
}

TEST_F(TikTokE2E, BackupRouteWhenTheSignServerIsDown) {
  add_streamer("streamer_three");
  admin({"tiktok-start", "--user", "streamer_three"});
  admin({"tiktok-sign", "--sign", "down"});
  // The first target is not live, so the call has to move on to the second before it can succeed.
  json t = call_test_live({"not_a_channel", "streamer_three"});
  EXPECT_TRUE(t["ok"]) << t.dump();
  EXPECT_EQ(t["via"], "euler");
  EXPECT_GT(t["ms"].get<int64_t>(), 0);
  json p = call_probe("streamer_three");
  // A failing sign server does not spoil the rest of the probe: the user is still reported as
  // live.
  EXPECT_FALSE(p["sign"]["ok"]);
  EXPECT_TRUE(p["user"]["live"]);

  // Garbage from the sign server counts as down too; with both routes down the reason is "sign".
  admin({"tiktok-sign", "--sign", "garbage", "--euler", "down"});
  t = call_test_live({"streamer_three"});
  EXPECT_FALSE(t["ok"]);
  // With both routes gone the reason is "sign", even though the sign server did answer, with
  // garbage.
  EXPECT_EQ(t["why"], "sign");

  // The client itself connects through the backup route.
  admin({"tiktok-sign", "--sign", "down", "--euler", "ok"});
  on_io([&] { client_->connect("streamer_three"); });
  ASSERT_TRUE(wait_state("connected"));
}

// The backup route as the public service answers: the key, the current form's parameters,
// the older form's "room_id or unique_id, not both", and a signed address that only opens
// with the cookies handed over beside it.
TEST_F(TikTokE2E, TheBackupRouteWantsItsFormAndHandsOverThePushCookies) {
  add_streamer("streamer_euler");
  json started = json::parse(admin({"tiktok-start", "--user", "streamer_euler"}));
  const std::string room = started["roomId"];
  Config cfg;
  cfg.ca_file = settings_.ca_file;
  HttpClient http(cfg);
  auto call = [&](const std::string& url, const std::string& key) {
    HttpRequest req;
    req.url = url;
    if (!key.empty()) req.headers.emplace_back("x-api-key", key);
    req.keep_headers = {"x-set-tt-cookie"};
    return http.send(req);
  };
  const std::string connect = euler_connect_url(settings_, room);
  const std::string old_form = settings_.euler_origin + "/tiktok-euler/webcast/fetch/";
  struct Case {
    const char* name;
    std::string url;
    bool key;
    long status;
  };
  const Case cases[] = {
      {"current form", connect, true, 200},
      {"no key", connect, false, 401},
      {"no user agent", connect.substr(0, connect.find("&user_agent")), true, 400},
      {"older form, room alone", with_query(old_form, {{"room_id", room}}), true, 200},
      {"older form, user alone", with_query(old_form, {{"unique_id", "streamer_euler"}}), true, 200},
      {"older form, both", with_query(old_form, {{"room_id", room}, {"unique_id", "streamer_euler"}}), true, 400},
      {"not live", euler_connect_url(settings_, "123"), true, 404},
  };
  for (const auto& c : cases) {
    HttpResult r = call(c.url, c.key ? settings_.euler_api_key : "");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text;
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
  }

  HttpResult r = call(connect, settings_.euler_api_key);
  ASSERT_EQ(r.headers.size(), 1u);
  auto route_cookies = parse_route_cookies(r.headers[0].second);
  ASSERT_FALSE(route_cookies.empty());
  Decoded fetched = decode_fetch_result(r.body, DecodeLimits{}, 0);
  ASSERT_TRUE(fetched.ok()) << fetched.error;
  Params query = push_client_params(settings_);
  for (const auto& [k, v] : fetched.state.route_params) query[k] = v;
  std::string url = with_query(fetched.state.push_server, query);
  EXPECT_NE(try_open(url, ""), "open");
  admin({"tiktok-cookies", "--check", "off"});  // a route's address wants its own cookies whatever
  EXPECT_NE(try_open(url, "ttwid=made_up"), "open");
  admin({"tiktok-cookies", "--check", "on"});
  EXPECT_EQ(try_open(url, merge_cookie_header("", route_cookies)), "open");

  // The client, with the sign server down, connects through the route and its cookies.
  admin({"tiktok-sign", "--sign", "down"});
  on_io([&] { client_->connect("streamer_euler"); });
  ASSERT_TRUE(wait_state("connected"));
  admin({"tiktok-push", "--user", "streamer_euler", "--event", R"({"type":"follow","user":"gil"})"});
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Follow) >= 1; }));
}

TEST_F(TikTokE2E, SpentQuotaIsSignlimit) {
  add_streamer("streamer_four");
  admin({"tiktok-start", "--user", "streamer_four"});
  json ok = call_test_live({"streamer_four"});
  EXPECT_TRUE(ok["ok"]) << ok.dump();
  // Shows the main route working first, so the failure below can be put down to the quota.
  EXPECT_EQ(ok["via"], "sign");
  admin({"tiktok-sign", "--quota", "0"});
  json t = call_test_live({"streamer_four"});
  // Nothing in this test turns the backup route off, yet the call fails: a spent quota is reported
  // as such instead of going to the backup.
  EXPECT_FALSE(t["ok"]);
  EXPECT_EQ(t["why"], "signlimit");
  json p = call_probe("streamer_four");
  EXPECT_FALSE(p["sign"]["ok"]);
  EXPECT_EQ(p["sign"]["why"], "signlimit");
}

TEST_F(TikTokE2E, NoLiveTargetAndTheGiftCatalogue) {
  // The account exists but its stream is not started, so the two targets fail for different
  // reasons: one is offline, the other unknown.
  add_streamer("streamer_five");
  json t = call_test_live({"streamer_five", "nobody_here_8"});
  EXPECT_FALSE(t["ok"]);
  EXPECT_EQ(t["why"], "none");
  // The first failure must not end the search; both names have to appear in tried.
  EXPECT_EQ(t["tried"].size(), 2u);

  std::promise<std::tuple<json, std::string, std::string>> p;
  on_io([&] {
    // The three callback values travel in one tuple, so a single promise can hand them to the test
    // thread together.
    client_->fetch_gifts([&](json g, std::string region, std::string error) { p.set_value({g, region, error}); });
  });
  auto [gifts, region, error] = p.get_future().get();
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(region, "TH");
  ASSERT_TRUE(gifts.is_array());
  EXPECT_GT(gifts.size(), 5u);
  EXPECT_EQ(gifts[0]["name"], "Rose");
}

// TikTok hands the gift list only to a signed request: unsigned it answers nothing; the client
// signs through the sign server, else the backup route, and fails plainly when neither signs.
TEST_F(TikTokE2E, TheGiftListIsAskedSigned) {
  Config cfg;
  cfg.ca_file = settings_.ca_file;
  HttpClient http(cfg);
  HttpRequest unsigned_req;
  unsigned_req.url = gift_list_url(settings_, "");
  HttpResult r = http.send(unsigned_req);
  ASSERT_TRUE(r.ok()) << r.error_text;
  EXPECT_FALSE(parse_gift_list(r.status, r.body).error.empty()) << r.body;
  HttpRequest forged = unsigned_req;
  forged.url += "&msToken=x&X-Bogus=0000000000000000000000000000";
  r = http.send(forged);
  EXPECT_FALSE(parse_gift_list(r.status, r.body).error.empty()) << r.body;

  auto fetch = [&] {
    std::promise<std::tuple<json, std::string, std::string>> p;
    on_io([&] {
      client_->fetch_gifts([&](json g, std::string region, std::string error) { p.set_value({g, region, error}); });
    });
    return p.get_future().get();
  };
  struct Case {
    const char* sign;
    const char* euler;
    bool gets_list;
  };
  for (const Case& c : {Case{"ok", "down", true}, Case{"down", "ok", true}, Case{"garbage", "down", false}}) {
    admin({"tiktok-sign", "--sign", c.sign, "--euler", c.euler});
    auto [gifts, region, error] = fetch();
    EXPECT_EQ(gifts.is_array(), c.gets_list) << c.sign << "/" << c.euler << ": " << error;
    EXPECT_EQ(error.empty(), c.gets_list) << error;
    if (c.gets_list) {
      EXPECT_EQ(region, "TH");
    }
  }
}

// Every picture the stand-in hands out — catalogue gifts, gifts in the stream, viewers'
// avatars — is served, so no log row, overlay or picker shows a broken image.
TEST_F(TikTokE2E, ThePicturesHandedOutAreServed) {
  std::promise<json> listed;
  on_io([&] { client_->fetch_gifts([&](json g, std::string, std::string) { listed.set_value(g); }); });
  json gifts = listed.get_future().get();
  ASSERT_TRUE(gifts.is_array());
  std::vector<std::string> urls;
  for (const auto& g : gifts) urls.push_back(g["icon"]);

  add_streamer("streamer_pics");
  admin({"tiktok-start", "--user", "streamer_pics"});
  on_io([&] { client_->connect("streamer_pics"); });
  ASSERT_TRUE(wait_state("connected"));
  admin({"tiktok-push", "--user", "streamer_pics", "--event",
         R"({"type":"gift","user":"hal.9000","giftId":6427,"repeat":1,"end":true})"});
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Gift) >= 1; }));
  {
    std::lock_guard l(mu_);
    for (const auto& e : events_)
      if (e.kind == EventKind::Gift) urls.push_back(e.gift_icon), urls.push_back(e.user.avatar);
  }
  Config cfg;
  cfg.ca_file = settings_.ca_file;
  HttpClient http(cfg);
  ASSERT_GT(urls.size(), 5u);
  for (const auto& url : urls) {
    HttpRequest req;
    req.url = url;
    HttpResult r = http.send(req);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error_text;
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.content_type, "image/png") << url;
    EXPECT_EQ(r.body.substr(0, 4), "\x89PNG") << url;
  }
  // And nothing else is: an unknown gift's picture is a plain 404.
  HttpRequest missing;
  missing.url = settings_.web_origin + "/tiktok-media/gifts/1.png";
  EXPECT_EQ(http.send(missing).status, 404);
}

TEST_F(TikTokE2E, AStalledSocketIsNoticedReplacedAndItsEventsCountOnce) {
  // A socket that stops in the middle of a frame never errors by itself: only the silence
  // deadline can end it. Shortened here so the test does not wait the real 45 s.
  TikTokSettings quick = settings_;
  // Three times the 500 ms heartbeat, and well below the 20000 ms used by the other tests.
  quick.silence_timeout_ms = 1500;
  // The replacement happens on the io thread because the assignment also destroys the old client.
  on_io([&] { client_ = make_client(quick); });
  add_streamer("streamer_six");
  admin({"tiktok-start", "--user", "streamer_six"});
  on_io([&] { client_->connect("streamer_six"); });
  ASSERT_TRUE(wait_state("connected"));
  // Sent before the stall so that the new connection has something to deliver a second time.
  admin({"tiktok-push", "--user", "streamer_six", "--event",
         R"({"type":"gift","user":"dan","giftId":5655,"repeat":3,"end":true})"});
  ASSERT_TRUE(wait_for([&] { return count(EventKind::Gift) >= 1; }));

  size_t before;
  {
    std::lock_guard l(mu_);
    before = states_.size();
  }
  json stalled = json::parse(admin({"tiktok-stall", "--user", "streamer_six"}));
  // Confirms that one socket was really stalled; with none, the waits below would time out without
  // saying why.
  EXPECT_EQ(stalled["stalled"], 1);
  ASSERT_TRUE(wait_state("connecting", before));
  ASSERT_TRUE(wait_state("connected", before));
  admin({"tiktok-push", "--user", "streamer_six", "--event", R"({"type":"chat","user":"eve","comment":"after the stall"})"});
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : events_)
      if (e.comment == "after the stall") return true;
    return false;
  }));

  std::lock_guard l(mu_);
  // The log line proves that the silence limit ended the old socket and not some other error.
  EXPECT_TRUE(std::any_of(logs_.begin(), logs_.end(),
                          [](const std::string& t) { return t.find("no frames for too long") != std::string::npos; }));
  // The new socket got the gift again with its id; the pipeline's window counts it once.
  Deduper dedupe(1000);
  size_t gifts = 0, counted = 0;
  for (const auto& e : events_) {
    if (e.kind != EventKind::Gift) continue;
    ++gifts;
    // first_time() adds 1 for a new id and 0 for a repeat, so two copies of the gift give 1 + 0 =
    // 1.
    counted += dedupe.first_time(e.msg_id);
  }
  // At least two copies must have arrived, otherwise the count of one below would say nothing
  // about repeats.
  EXPECT_GE(gifts, 2u);
  EXPECT_EQ(counted, 1u);
}

TEST_F(TikTokE2E, ThePushSocketWantsTheCookieOfTheRoomLookup) {
  add_streamer("streamer_seven");
  json started = json::parse(admin({"tiktok-start", "--user", "streamer_seven"}));
  std::string origin = settings_.web_origin;
  Params query = push_client_params(settings_);
  query["room_id"] = started["roomId"].get<std::string>();
  std::string url = with_query("wss://" + origin.substr(origin.find("://") + 3) + "/webcast/im/push/v2/", query);
  EXPECT_NE(try_open(url, ""), "open");
  EXPECT_NE(try_open(url, "ttwid=made_up"), "open");
  admin({"tiktok-cookies", "--check", "off"});
  EXPECT_EQ(try_open(url, ""), "open");
  admin({"tiktok-cookies", "--check", "on"});

  // The client keeps what the room lookup set and hands it back on the push handshake.
  on_io([&] { client_->connect("streamer_seven"); });
  ASSERT_TRUE(wait_state("connected"));
  admin({"tiktok-push", "--user", "streamer_seven", "--event", R"({"type":"chat","user":"fay","comment":"with cookie"})"});
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : events_)
      if (e.comment == "with cookie") return true;
    return false;
  }));
}

}  // namespace
}  // namespace tvx::live::tiktok
