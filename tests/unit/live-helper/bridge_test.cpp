// The game bridge: its frames as tables, then real games (WebSocket clients) against a whole
// helper with a fake TikTok source.
#include <gtest/gtest.h>

#include "live-helper/bridge/bridge_protocol.h"
#include "tests/unit/live-helper/app_fixture.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

using namespace std::chrono_literals;
using test::kToken;
using test::RunningApp;
using test::WsClient;

// A name that is missing, empty or not a string falls back to the game id. A ping id survives only
// as a number or a string; an object becomes null. The game id is strict instead: empty,
// blank-containing, overlong or non-string values make the whole frame fail.
TEST(BridgeFrames, ParseTable) {
  struct Case {
    std::string text;
    bool parsed;
    bridge::GameFrame::Kind kind;
    std::string game, name;
    json id;
  };
  using K = bridge::GameFrame::Kind;
  // The text is 82 bytes long and the expected name is the 79 plain letters. The cut must drop the
  // Thai letter whole, because a lone part of it would be invalid UTF-8, on which a JSON dump
  // throws by default.
  const std::string long_name = std::string(79, 'n') + "\xE0\xB8\x81";  // a Thai letter across the cut
  const std::vector<Case> cases = {
      {R"({"t":"hello","game":"demo-1","name":"Demo"})", true, K::Hello, "demo-1", "Demo", nullptr},
      {R"({"t":"hello","game":"demo_1.x"})", true, K::Hello, "demo_1.x", "demo_1.x", nullptr},
      {R"({"t":"hello","game":"demo","name":""})", true, K::Hello, "demo", "demo", nullptr},
      {R"({"t":"hello","game":"demo","name":42})", true, K::Hello, "demo", "demo", nullptr},
      {json{{"t", "hello"}, {"game", "g"}, {"name", long_name}}.dump(), true, K::Hello, "g", std::string(79, 'n'), nullptr},
      {R"({"t":"ping"})", true, K::Ping, "", "", nullptr},
      {R"({"t":"ping","id":7})", true, K::Ping, "", "", 7},
      {R"({"t":"ping","id":"a"})", true, K::Ping, "", "", "a"},
      {R"({"t":"ping","id":{"x":1}})", true, K::Ping, "", "", nullptr},
      {R"({"t":"hello"})", false, K::Ping, "", "", nullptr},
      {R"({"t":"hello","game":""})", false, K::Ping, "", "", nullptr},
      {R"({"t":"hello","game":"a b"})", false, K::Ping, "", "", nullptr},
      {R"({"t":"hello","game":"<script>"})", false, K::Ping, "", "", nullptr},
      {json{{"t", "hello"}, {"game", std::string(65, 'g')}}.dump(), false, K::Ping, "", "", nullptr},
      {R"({"t":"hello","game":7})", false, K::Ping, "", "", nullptr},
      {R"({"t":"auth","token":"x"})", false, K::Ping, "", "", nullptr},
      {R"({"t":5})", false, K::Ping, "", "", nullptr},
      {R"({"game":"demo"})", false, K::Ping, "", "", nullptr},
      {"[1,2,3]", false, K::Ping, "", "", nullptr},
      {"not json", false, K::Ping, "", "", nullptr},
      {"", false, K::Ping, "", "", nullptr},
      {R"({"t":"ping","x":[[[[[[[[[1]]]]]]]]]})", false, K::Ping, "", "", nullptr},
  };
  for (const auto& c : cases) {
    // The limit of 8 refuses the last row for its nesting, although it is otherwise a valid ping.
    auto f = bridge::parse_game_frame(c.text, 8);
    ASSERT_EQ(f.has_value(), c.parsed) << c.text;
    // Rows that must not parse hold filler in the remaining columns, so nothing more is compared
    // for them.
    if (!f) continue;
    EXPECT_EQ(f->kind, c.kind) << c.text;
    EXPECT_EQ(f->game, c.game) << c.text;
    EXPECT_EQ(f->name, c.name) << c.text;
    EXPECT_EQ(f->id, c.id) << c.text;
  }
}

// Anything but a whole number that fits a port falls back to 21213. A plain cast would turn 70000
// into 4464 instead. Zero is kept as given, since the fixture relies on it to get a free port.
TEST(BridgeFrames, PortFromConfigTable) {
  const std::vector<std::pair<json, uint16_t>> cases = {
      {json::object(), 21213},
      {json{{"gameBridge", {{"port", 22000}}}}, 22000},
      {json{{"gameBridge", {{"port", 0}}}}, 0},
      {json{{"gameBridge", {{"port", -1}}}}, 21213},
      {json{{"gameBridge", {{"port", 70000}}}}, 21213},
      {json{{"gameBridge", {{"port", "22000"}}}}, 21213},
      {json{{"gameBridge", 22000}}, 21213},
      {json::array(), 21213},
  };
  for (const auto& [config, port] : cases) EXPECT_EQ(bridge::bridge_port_from(config), port) << config.dump();
}

// An absent origin is allowed, since programs that aren't browsers usually send none, but an empty
// or "null" one is refused. The host is compared whole: a prefix match would let
// "127.0.0.1.evil.example" through.
TEST(BridgeFrames, OriginTable) {
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases = {
      {std::nullopt, true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost", true},
      {"https://[::1]:3000", true},
      {"tvx-app://app", false},  // the launcher's pages talk to the control channel, not here
      {"https://evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"null", false},
      {"", false},
  };
  for (const auto& [origin, ok] : cases) EXPECT_EQ(bridge::bridge_origin_allowed(origin), ok) << origin.value_or("(none)");
}

// The filter works on exact event names. The refused ones, such as "stats" and "log", serve the
// pages and must not reach a game.
TEST(BridgeFrames, OnlyStreamEventsReachGames) {
  for (const char* name : {"tiktok", "smart-gift", "status"}) EXPECT_TRUE(bridge::forwarded_to_games(name)) << name;
  for (const char* name : {"stats", "log", "bridge", "gifts-updated", "win", ""}) EXPECT_FALSE(bridge::forwarded_to_games(name)) << name;
}

// A game: connects, says hello, waits for the welcome.
std::unique_ptr<WsClient> greeted_game(uint16_t port, const std::string& id) {
  auto game = std::make_unique<WsClient>(port);
  game->send({{"t", "hello"}, {"game", id}, {"name", "Game " + id}});
  auto welcome = game->read_until([](const json& f) { return f.value("t", "") == "welcome"; });
  // Throws because a gtest ASSERT can't be used in a function that returns a value.
  if (!welcome) throw std::runtime_error("no welcome");
  return game;
}

// The order of the tests matters: "d" is looked up only once the frame is known to be a bridge
// event. The default of -1 keeps a frame without a count from matching 0.
auto bridge_event_with(int64_t games) {
  return [games](const json& f) {
    return f.value("t", "") == "evt" && f.value("e", "") == "bridge" && f["d"].value("games", int64_t{-1}) == games;
  };
}

TEST(GameBridge, GamesReceiveSimulatedGiftsAndPagesCountThem) {
  RunningApp app;
  const uint16_t port = app.bridge_port();
  ASSERT_GT(port, 0);
  // The page uses the control port and the game uses the bridge port, so one test sees both ends
  // of the same event.
  WsClient page(app.port());
  auto auth = page.auth(kToken);
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["d"]["bridge"], json({{"ok", true}, {"games", 0}, {"port", port}}));

  auto game = greeted_game(port, "demo");
  // The page is told of the new game without asking, so the count can be awaited as an event.
  auto joined = page.read_until(bridge_event_with(1));
  ASSERT_TRUE(joined);
  EXPECT_EQ((*joined)["d"]["port"], port);
  EXPECT_TRUE((*joined)["d"]["ok"].get<bool>());

  // The source belongs to the helper's thread, so its gifts are changed there.
  app.on_io([&] { app.source().gifts = json::array({{{"id", 77}, {"name", "Star"}, {"diamond_count", 9}}}); });
  // Simulating a gift needs its id in the catalogue, so the refresh has to succeed before gift 77
  // can be used.
  auto refreshed = page.call("gifts.refresh");
  ASSERT_TRUE(refreshed && (*refreshed)["data"]["ok"].get<bool>());
  auto res = page.call("simulate", {{"type", "gift"}, {"giftId", 77}, {"count", 3}});
  ASSERT_TRUE(res && (*res)["ok"].get<bool>()) << (res ? res->dump() : "no answer");
  auto gift = game->read_until([](const json& f) {
    return f.value("t", "") == "event" && f.value("e", "") == "tiktok" && f["d"].value("type", "") == "gift";
  });
  ASSERT_TRUE(gift);
  EXPECT_EQ((*gift)["d"]["data"]["giftId"], 77) << gift->dump();
  // The three gifts end as one smart-gift event with count 3, after the raw gift event has been
  // seen.
  auto finished = game->read_until([](const json& f) { return f.value("t", "") == "event" && f.value("e", "") == "smart-gift"; });
  ASSERT_TRUE(finished);
  EXPECT_EQ((*finished)["d"]["count"], 3);

  auto health = page.call("health");
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)["data"]["games"], 1);

  // Destroying the client closes its socket, and the page must then see the count fall back to 0.
  game.reset();  // the game quits
  EXPECT_TRUE(page.read_until(bridge_event_with(0)));
}

TEST(GameBridge, JunkIsIgnoredAndPingAnswered) {
  RunningApp app;
  WsClient game(app.bridge_port());
  for (const char* junk : {"not json", "[1,2]", R"({"t":"zzz"})", R"({"t":"hello","game":"bad id"})",
                           R"({"t":"auth","token":"x"})"}) {
    game.send_text(junk);
  }
  game.send_text(std::string(8, '[') + "1" + std::string(8, ']'));
  game.send_binary("\x01\x02\x03");
  EXPECT_EQ(app.on_io([&] { return app.app().game_bridge().games(); }), 0u);  // none of that was a hello
  // A ping is answered even without a hello. Frames on one socket are read in order, so this pong
  // also shows that the junk before it was consumed and didn't close the connection.
  game.send({{"t", "ping"}, {"id", 9}});
  auto pong = game.read_until([](const json& f) { return f.value("t", "") == "pong"; });
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["id"], 9);
}

// The name alone is 8192 bytes, so the frame passes 8 KiB with its wrapper. Size is treated more
// harshly than bad content: the socket is closed, not just the frame ignored.
TEST(GameBridge, AnOversizedFrameClosesTheSocket) {
  RunningApp app;
  WsClient game(app.bridge_port());
  game.send_text(R"({"t":"hello","game":"g","name":")" + std::string(8 * 1024, 'a') + "\"}");
  EXPECT_TRUE(game.closed_by_server());
}

TEST(GameBridge, WebPagesOfOtherOriginsAreRefused) {
  RunningApp app;
  // A refused handshake shows up as an exception from the client's constructor.
  EXPECT_THROW(WsClient(app.bridge_port(), std::string("https://evil.example")), std::runtime_error);
  EXPECT_THROW(WsClient(app.bridge_port(), std::string("tvx-app://app")), std::runtime_error);
  // A loopback origin passes with any port, which lets a page from a local development server
  // connect.
  WsClient dev_build(app.bridge_port(), std::string("http://localhost:5173"));
  dev_build.send({{"t", "ping"}});
  EXPECT_TRUE(dev_build.read_until([](const json& f) { return f.value("t", "") == "pong"; }));
}

TEST(GameBridge, SilentSocketsAndExtraSocketsAreRefused) {
  bridge::BridgeLimits limits;
  limits.max_clients = 2;
  limits.hello_timeout = 300ms;
  RunningApp app({}, limits);
  const uint16_t port = app.bridge_port();
  WsClient silent(port);  // never says hello
  auto game = greeted_game(port, "g1");
  // The cap is reached: a newcomer takes the silent socket's place, never a greeted game's.
  auto second = greeted_game(port, "g2");
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_THROW(WsClient{port}, std::runtime_error);  // cap reached by greeted games
  game->send({{"t", "ping"}});  // the greeted game is not timed out
  EXPECT_TRUE(game->read_until([](const json& f) { return f.value("t", "") == "pong"; }));
  second.reset();
  // A place is free again: a socket that never says hello is closed at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + 10s;  // bounds a hang only
  while (app.on_io([&] { return app.app().game_bridge().clients(); }) > 1u) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
  }
  WsClient late(port);
  EXPECT_TRUE(late.closed_by_server());
}

// Silent sockets (upgraded without a hello, or raw TCP) take the places of a small pool whose
// oldest member gives way: the real game's hello is always taken.
TEST(GameBridge, SilentSocketsNeverKeepTheRealGameOut) {
  RunningApp app;
  const uint16_t port = app.bridge_port();
  std::vector<std::unique_ptr<WsClient>> silent;
  for (int i = 0; i < 16; ++i) silent.push_back(std::make_unique<WsClient>(port));
  auto game = greeted_game(port, "real");
  boost::asio::io_context ioc;
  std::vector<boost::asio::ip::tcp::socket> raw;
  for (int i = 0; i < 64; ++i) {
    raw.emplace_back(ioc);
    raw.back().connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  auto second = greeted_game(port, "second");
  game->send({{"t", "ping"}, {"id", 1}});  // the first game kept its place
  EXPECT_TRUE(game->read_until([](const json& f) { return f.value("t", "") == "pong"; }));
  EXPECT_EQ(app.on_io([&] { return app.app().game_bridge().games(); }), 2u);
}

TEST(GameBridge, ActionsReachTheNamedGameOnly) {
  RunningApp app;
  const uint16_t port = app.bridge_port();
  auto a = greeted_game(port, "alpha");
  auto b = greeted_game(port, "beta");
  app.on_io([&] {
    // Order carries the proof here. "jump" is sent first, so if it leaked to alpha it would be the
    // first action alpha reads. The second call names no game and therefore goes to both.
    app.app().game_bridge().send_action({{"action", "jump"}}, "beta");
    app.app().game_bridge().send_action({{"action", "all"}});
  });
  auto first_b = b->read_until([](const json& f) { return f.value("t", "") == "action"; });
  ASSERT_TRUE(first_b);
  EXPECT_EQ((*first_b)["d"]["action"], "jump");
  auto first_a = a->read_until([](const json& f) { return f.value("t", "") == "action"; });
  ASSERT_TRUE(first_a);
  EXPECT_EQ((*first_a)["d"]["action"], "all");
}

TEST(GameBridge, AGameThatNeverReadsIsDroppedWithoutStallingOthers) {
  bridge::BridgeLimits limits;
  limits.max_queue_frames = 256;  // above one batch, so only a game that stops reading overflows
  RunningApp app({}, limits);
  const uint16_t port = app.bridge_port();
  auto fast = greeted_game(port, "fast");
  auto slow = std::make_unique<WsClient>(port, std::nullopt, 4096);
  slow->send({{"t", "hello"}, {"game", "slow"}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;  // bounds a hang only
  // The slow game must not read, not even its welcome, so its arrival is seen from the helper's
  // count instead.
  while (app.on_io([&] { return app.app().game_bridge().games(); }) < 2u) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second game was never greeted";
    std::this_thread::sleep_for(5ms);
  }
  // Enough bytes to fill the loopback socket buffers as well as the queue.
  constexpr int kBatches = 100;
  constexpr int kPerBatch = 100;
  // 100 batches of 100 comments with 450 bytes each make about 4.5 MB for each game, before the
  // JSON around them.
  for (int b = 0; b < kBatches; ++b) {
    app.on_io([&] {
      for (int i = 0; i < kPerBatch; ++i) {
        LiveEvent e;
        e.kind = EventKind::Chat;
        e.comment = std::string(450, 'x');
        app.app().pipeline().ingest(e);
      }
    });
    // The fast game drains each batch before the next is made, so its backlog stays near 100
    // frames and below the limit of 256. The slow game's backlog only grows.
    for (int i = 0; i < kPerBatch;) {
      auto frame = fast->read();
      ASSERT_TRUE(frame) << "fast game stalled at batch " << b;
      if (frame->value("t", "") == "event" && frame->value("e", "") == "tiktok") ++i;
    }
  }
  // The two checks belong together: one game was dropped for being slow, and the one still counted
  // is the game that kept reading.
  EXPECT_GE(app.on_io([&] { return app.app().game_bridge().dropped_slow_games(); }), 1u);
  EXPECT_EQ(app.on_io([&] { return app.app().game_bridge().games(); }), 1u);
}

}  // namespace
}  // namespace tvx::live
