// The overlay server: which files it serves, the feed's frames and its slow-client rule, and
// the port fallback as READY and the snapshot report it.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "live-helper/overlays/http_rules.h"
#include "live-helper/overlays/overlay_settings.h"
#include "tests/unit/live-helper/app_fixture.h"
#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

namespace fs = std::filesystem;
using namespace overlays;

TEST(OverlayRules, PageFileAcceptsOnlyPlainNames) {
  // A page is a plain name, or one inside a single folder. The query and the fragment are cut off
  // first. Names with a percent sign are refused instead of decoded, so "%2e%2e" cannot turn into
  // ".." at a later step.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/overlay.html", "overlay.html"},
      {"/coinTop.html?preview=1", "coinTop.html"},
      {"/fonts/kanit-400.woff2", "fonts/kanit-400.woff2"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"overlay.html", std::nullopt},
      {"/../secret.txt", std::nullopt},
      {"/fonts/../feed.js", std::nullopt},
      {"/fonts/", std::nullopt},
      {"/a/b/c.html", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/.hidden", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/a\\b.html", std::nullopt},
      {"/page.html#frag", "page.html"},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(page_file(target), want) << target;
}

TEST(OverlayRules, ContentTypesAndHosts) {
  EXPECT_EQ(content_type("a.html"), "text/html; charset=utf-8");
  // The extension is compared without regard to case.
  EXPECT_EQ(content_type("feed.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("fonts/k.woff2"), "font/woff2");
  EXPECT_EQ(content_type("noext"), "application/octet-stream");
  for (const char* ok : {"127.0.0.1", "127.0.0.1:8687", "LOCALHOST:1", "[::1]:8687"}) EXPECT_TRUE(loopback_host(ok)) << ok;
  // The host must match in full, not by its beginning, and a colon must be followed by digits. A
  // different 127.x address is refused too.
  for (const char* bad : {"", "evil.example", "127.0.0.1.evil.example", "localhost:", "localhost:abc", "127.0.0.2:8687"})
    EXPECT_FALSE(loopback_host(bad)) << bad;
}

TEST(OverlayRules, FeedFilter) {
  // Leaving out both parameters means no filter: states and events of every name pass.
  auto all = feed_filter("/feed");
  EXPECT_TRUE(all.wants_state("win") && all.wants_event("gift"));
  auto some = feed_filter("/feed?ids=win,coinTop&events=like");
  EXPECT_TRUE(some.wants_state("coinTop"));
  EXPECT_FALSE(some.wants_state("heartTop"));
  EXPECT_TRUE(some.wants_event("like"));
  EXPECT_FALSE(some.wants_event("gift"));
  // An events parameter that is present but empty asks for no events, which differs from leaving
  // it out.
  auto none = feed_filter("/feed?ids=win&events=");
  EXPECT_FALSE(none.wants_event("like"));
  // Pages encode their lists with encodeURIComponent: "," arrives as %2C.
  for (const char* target : {"/feed?ids=heartFx&events=like%2Cheart-test", "/feed?ids=heartFx&events=like%2cheart-test"}) {
    auto encoded = feed_filter(target);
    EXPECT_TRUE(encoded.wants_event("like") && encoded.wants_event("heart-test")) << target;
    EXPECT_FALSE(encoded.wants_event("gift")) << target;
  }
  auto two_ids = feed_filter("/feed?ids=win%2CcoinTop");
  EXPECT_TRUE(two_ids.wants_state("win") && two_ids.wants_state("coinTop"));
  // A broken escape names nothing; %2F cannot smuggle a path into a name.
  for (const char* target : {"/feed?events=like%2", "/feed?events=like%zz", "/feed?events=a%2Fb"}) {
    auto broken = feed_filter(target);
    EXPECT_FALSE(broken.wants_event("like")) << target;
    // The set itself must be empty, so no half-decoded name such as "like%zz" or "a/b" is left in
    // it.
    EXPECT_TRUE(broken.events.empty()) << target;
  }
  EXPECT_TRUE(is_feed_target("/feed?ids=x"));
  // The path has to be exactly /feed; a longer name that starts the same is not a feed.
  EXPECT_FALSE(is_feed_target("/feeds"));
}

TEST(OverlayRules, SettingsFromConfigFile) {
  std::vector<std::string> warnings;
  EXPECT_EQ(overlay_settings_from(json::object()).port, kDefaultOverlayPort);
  auto s = overlay_settings_from(json{{"overlays", {{"port", 9001}, {"pagesDir", "/x"}}}});
  EXPECT_EQ(s.port, 9001);
  EXPECT_EQ(s.pages_dir, fs::path("/x"));
  // 70000 does not fit a 16-bit port and the folder is not a string. Each bad member gives one
  // warning and falls back without stopping the load.
  auto bad = overlay_settings_from(json{{"overlays", {{"port", 70000}, {"pagesDir", 5}}}}, &warnings);
  EXPECT_EQ(bad.port, kDefaultOverlayPort);
  EXPECT_EQ(warnings.size(), 2u);
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// gtest builds a new fixture for each test, so every test gets a helper and pages folder of its
// own.
class OverlayServerTest : public ::testing::Test {
 protected:
  // The port is optional in the services and is read here without a check, so the overlay server
  // must already be listening.
  uint16_t overlay_port() { return *app.app().services().overlay_port; }
  fs::path pages() { return app.app().overlay_server().pages(); }
  test::RunningApp app;
};

TEST_F(OverlayServerTest, ServesPageFilesAndNothingElse) {
  write_file(pages() / "overlay.html", "<p>win</p>");
  write_file(pages() / "fonts" / "k.woff2", "wOF2");
  // The file sits right beside the pages folder, so a path that escapes by one level would find it
  // and answer 200 instead of 404.
  write_file(pages().parent_path() / "secret.txt", "secret");
  // "link.html" is a plain name that the name rules accept, so its refusal has to come from the
  // file lookup.
  fs::create_symlink(pages().parent_path() / "secret.txt", pages() / "link.html");
  fs::create_directory_symlink(pages().parent_path(), pages() / "up");

  auto page = test::http_get(overlay_port(), "/overlay.html?preview=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<p>win</p>");
  EXPECT_EQ(test::http_get(overlay_port(), "/fonts/k.woff2").content_type, "font/woff2");

  for (const char* target : {"/", "/fonts", "/fonts/", "/../secret.txt", "/link.html", "/up/secret.txt", "/missing.html"})
    EXPECT_EQ(test::http_get(overlay_port(), target).status, 404) << target;
  // A Host that is not loopback gets 421 even though the page exists, so a foreign name that
  // resolves to this machine cannot read it.
  EXPECT_EQ(test::http_get(overlay_port(), "/overlay.html", "evil.example").status, 421);
  EXPECT_EQ(test::http_raw(overlay_port(), "POST /overlay.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                           "Content-Length: 0\r\n\r\n").status, 405);
  EXPECT_EQ(test::http_get(overlay_port(), "/feed").status, 426);  // a plain GET is not a feed
}

// Slow sockets (connected and silent, or stuck half-way through a request) share a pool whose
// oldest member gives way: an OBS page that arrives after 300 of them is served, its feed opens.
TEST_F(OverlayServerTest, SlowSocketsNeverKeepAPageFromBeingServed) {
  write_file(pages() / "overlay.html", "<p>win</p>");
  boost::asio::io_context ioc;
  std::vector<boost::asio::ip::tcp::socket> slow;
  for (int i = 0; i < 300; ++i) {
    slow.emplace_back(ioc);
    slow.back().connect({boost::asio::ip::make_address("127.0.0.1"), overlay_port()});
    if (i % 2) boost::asio::write(slow.back(), boost::asio::buffer(std::string("GET /overlay.html HTTP/1.1\r\nHo")));
  }
  auto page = test::http_get(overlay_port(), "/overlay.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>win</p>");
  test::WsClient feed(overlay_port(), std::nullopt, 0, "/feed");
  auto hello = feed.read();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["t"], "hello");
}

TEST_F(OverlayServerTest, FeedGreetsWithStatesAndForwardsFilteredEvents) {
  test::WsClient likes(overlay_port(), std::nullopt, 0, "/feed?ids=win&events=like");
  auto hello = likes.read();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["t"], "hello");
  EXPECT_TRUE((*hello)["states"].is_object());

  // A gift is not asked for; the like after it is.
  app.on_io([&] {
    // The gift is sent first on purpose: if the filter let it through, it would be in the next
    // frame read, ahead of the like.
    app.app().router().dispatch("simulate", {{"type", "gift"}, {"giftId", 5655}, {"count", 2}}, [](CommandResult) {});
    app.app().router().dispatch("simulate", {{"type", "like"}, {"count", 7}}, [](CommandResult) {});
    return 0;
  });
  auto ev = likes.read();
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["t"], "events");
  ASSERT_EQ((*ev)["list"].size(), 1u);
  EXPECT_EQ((*ev)["list"][0]["type"], "like");
  EXPECT_EQ((*ev)["list"][0]["data"]["likeCount"], 7);

  // A page from a foreign origin is turned away during the handshake, which the client reports by
  // throwing.
  EXPECT_THROW(test::WsClient(overlay_port(), std::string("https://evil.example"), 0, "/feed"), std::runtime_error);
}

// Reads events frames until `until` events came, each numbered ("n") in order from `received`.
::testing::AssertionResult reads_in_order(test::WsClient& reader, int until, int& received) {
  while (received < until) {
    auto f = reader.read_until([](const json& j) { return j.value("t", "") == "events"; });
    if (!f) return ::testing::AssertionFailure() << "reader lost at " << received;
    for (const auto& e : (*f)["list"]) {
      if (e["data"]["n"] != received) return ::testing::AssertionFailure() << "event " << e.dump() << " where " << received << " was due";
      ++received;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(OverlayServerSlowClient, NeverReadingClientIsDroppedOthersGetEverything) {
  control::ControlLimits control_limits;
  test::RunningApp app(control_limits, {}, [](AppOptions& o) {
    o.overlay_limits.max_queue_frames = 64;
    o.overlay_limits.max_queue_bytes = 1024 * 1024;
  });
  const uint16_t port = *app.app().services().overlay_port;
  test::WsClient stuck(port, std::nullopt, 4096, "/feed?events=bench");
  test::WsClient reader(port, std::nullopt, 0, "/feed?events=bench");
  ASSERT_TRUE(reader.read());  // hello
  const std::string payload(8 * 1024, 'x');
  constexpr int kBatches = 100, kPerBatch = 20;
  int received = 0;
  for (int b = 0; b < kBatches; ++b) {
    app.on_io([&] {
      for (int i = 0; i < kPerBatch; ++i) app.app().overlay_hub().event("bench", {{"n", b * kPerBatch + i}, {"pad", payload}});
      return 0;
    });
    ASSERT_TRUE(reads_in_order(reader, received + kPerBatch, received));
  }
  EXPECT_EQ(received, kBatches * kPerBatch);
  EXPECT_EQ(app.on_io([&] { return app.app().overlay_server().dropped_slow_clients(); }), 1u);
  EXPECT_EQ(app.on_io([&] { return app.app().overlay_server().feed_clients(); }), 1u);
}

// A client's handshake can end before the server lists it: waits (bounded) until it has.
bool feed_clients_reach(test::RunningApp& app, std::size_t n) {
  for (int i = 0; i < 5000; ++i) {
    if (app.on_io([&] { return app.app().overlay_server().feed_clients(); }) >= n) return true;
    std::this_thread::yield();
  }
  return false;
}

// 128 clients that never read, each with its own filter, during a busy stream: what the feed
// holds for them all stays within its bound (the furthest behind are closed; without the bound
// each would keep up to 8 MiB), a client that reads gets every event, and the memory is
// released when they are gone.
TEST(OverlayServerSlowClient, AllClientsTogetherStayWithinTheFeedBound) {
  constexpr std::size_t kBound = 4 * 1024 * 1024;
  control::ControlLimits control_limits;
  test::RunningApp app(control_limits, {}, [](AppOptions& o) {
    o.overlay_limits.max_feed_bytes = kBound;
    o.overlay_limits.max_feed_clients = 129;       // the 128 and one that reads
    o.overlay_limits.max_queue_frames = 1u << 20;  // only the byte bounds decide here
  });
  const uint16_t port = *app.app().services().overlay_port;
  // Every filter differs: "chat" and a different subset of seven other types.
  const char* const others[] = {"gift", "like", "follow", "share", "member", "end", "gift-done"};
  std::vector<std::unique_ptr<test::WsClient>> stuck;
  for (int i = 0; i < 128; ++i) {
    std::string events = "chat";
    for (int b = 0; b < 7; ++b)
      if (i & (1 << b)) events += std::string(",") + others[b];
    stuck.push_back(std::make_unique<test::WsClient>(port, std::nullopt, 4096, "/feed?ids=&events=" + events));
  }
  test::WsClient reader(port, std::nullopt, 0, "/feed?ids=&events=chat");
  ASSERT_TRUE(reader.read());  // hello
  ASSERT_TRUE(feed_clients_reach(app, 129));

  const std::string comment(400, 'c');
  constexpr int kBatches = 240, kPerBatch = 50;
  // Frames handed out in the latest turn are not counted against the bound until the next:
  // 128 distinct frames of 100 events of ~450 bytes.
  constexpr std::size_t kOneTurn = 128 * 100 * 500;
  int received = 0;
  std::size_t most_held = 0;
  for (int b = 0; b < kBatches; ++b) {
    app.on_io([&] {
      for (int i = 0; i < kPerBatch; ++i) {
        app.app().overlay_hub().event("chat", {{"n", b * kPerBatch + i}, {"comment", comment}});
        app.app().overlay_hub().event(others[i % 7], {{"n", i}, {"nickname", comment}});
      }
      return 0;
    });
    app.on_io([] { return 0; });  // one more turn: the writes cancelled by closes have ended
    most_held = std::max(most_held, app.on_io([&] { return app.app().overlay_server().held_feed_bytes(); }));
    ASSERT_TRUE(reads_in_order(reader, received + kPerBatch, received));
  }
  EXPECT_EQ(received, kBatches * kPerBatch);
  EXPECT_LE(most_held, kBound + kOneTurn);
  const auto dropped = app.on_io([&] { return app.app().overlay_server().dropped_slow_clients(); });
  EXPECT_GT(dropped, 0u) << "the clients together never reached the bound: the test pushed too little";
  stuck.clear();
  auto settled = [&] {
    return app.on_io([&] { return app.app().overlay_server().feed_clients() == 1 && app.app().overlay_server().held_feed_bytes() < 64 * 1024; });
  };
  bool released = settled();
  for (int i = 0; i < 1000 && !released; ++i) {
    reader.ping();  // a round trip through the loop: the closes of the others are handled meanwhile
    released = settled();
  }
  EXPECT_TRUE(released) << app.on_io([&] { return app.app().overlay_server().held_feed_bytes(); }) << " bytes still held";
}

// Filters written differently that pick the same events of a turn share one frame.
TEST(OverlayServerSlowClient, FiltersThatPickTheSameEventsShareFrames) {
  control::ControlLimits control_limits;
  test::RunningApp app(control_limits, {}, {});
  const uint16_t port = *app.app().services().overlay_port;
  std::vector<std::unique_ptr<test::WsClient>> stuck;
  for (int i = 0; i < 64; ++i)  // unknown names make every filter distinct; the chat events are the same
    stuck.push_back(std::make_unique<test::WsClient>(port, std::nullopt, 4096, "/feed?ids=&events=chat,x" + std::to_string(i)));
  ASSERT_TRUE(feed_clients_reach(app, 64));
  const std::string comment(400, 'c');
  std::size_t most_held = 0;
  for (int b = 0; b < 40; ++b) {
    app.on_io([&] {
      for (int i = 0; i < 200; ++i) app.app().overlay_hub().event("chat", {{"n", i}, {"comment", comment}});
      return 0;
    });
    most_held = std::max(most_held, app.on_io([&] { return app.app().overlay_server().held_feed_bytes(); }));
  }
  // 40 × 200 events of ~450 bytes: 3.6 MB once; one copy per client would be 64 times that.
  EXPECT_LT(most_held, 8u * 1024 * 1024);
  EXPECT_EQ(app.on_io([&] { return app.app().overlay_server().dropped_slow_clients(); }), 0u);
}

TEST(OverlayServerPort, TakenPortFallsBackAndSaysSo) {
  boost::asio::io_context ioc;
  // Port 0 lets the system choose a free port, and keeping the acceptor alive holds it, so the
  // helper is sure to find it taken.
  boost::asio::ip::tcp::acceptor holder(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t taken = holder.local_endpoint().port();
  test::RunningApp app({}, {}, [taken](AppOptions& o) { o.overlay_port = taken; });
  const auto ready = app.on_io([&] { return app.app().ready_info(); });
  // overlayOk being false means the wanted port was not available, not that the server is down:
  // the overlay field still gives the port in use.
  EXPECT_EQ(ready["overlayOk"], false);
  ASSERT_TRUE(ready["overlay"].is_number());
  EXPECT_NE(ready["overlay"], taken);
  const auto snap = app.on_io([&] { return app.app().snapshot().build(); });
  EXPECT_EQ(snap["overlayOk"], false);
  // The base address has to carry the fallback port, since links built from the configured one
  // would reach the other listener.
  EXPECT_EQ(snap["overlayBase"], "http://127.0.0.1:" + std::to_string(ready["overlay"].get<int>()));
  // The fallback port serves like the preferred one.
  write_file(app.app().overlay_server().pages() / "overlay.html", "ok");
  EXPECT_EQ(test::http_get(ready["overlay"].get<uint16_t>(), "/overlay.html").status, 200);
}

}  // namespace
}  // namespace tvx::live
