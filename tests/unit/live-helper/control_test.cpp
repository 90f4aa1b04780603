#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <future>
#include <thread>

#include "live-helper/base/origin_checks.h"
#include "live-helper/control/control_server.h"
#include "live-helper/control/frames.h"
#include "live-helper/media/media_service.h"
#include "live-helper/media/media_settings.h"
#include "tests/unit/live-helper/app_fixture.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

using test::kToken;
using test::RunningApp;
using test::WsClient;

// An empty kind means the text isn't a client frame at all, while BadCmd marks a command frame
// that can't be run. Arguments nested 80 deep exceed the limit of 64, but brackets inside the
// token string of the last row are plain text and must not count as nesting.
TEST(ControlFrames, ParseTable) {
  using K = control::ClientFrame::Kind;
  struct Case {
    std::string text;
    std::optional<K> kind;
  };
  const Case cases[] = {
      {R"({"t":"auth","token":"x"})", K::Auth},
      {R"({"t":"cmd","id":1,"cmd":"health","args":{}})", K::Cmd},
      {R"({"t":"cmd","id":"a1","cmd":"health"})", K::Cmd},
      {R"({"t":"cmd","id":1})", K::BadCmd},
      {R"({"t":"cmd","cmd":"health"})", K::BadCmd},  // no id: nothing to answer
      {R"({"t":"cmd","id":{"x":1},"cmd":"health"})", K::BadCmd},
      {R"({"t":"evt","e":"x"})", std::nullopt},
      {R"({"t":5})", std::nullopt},
      {"[1,2,3]", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {std::string(100, '[') + std::string(100, ']'), std::nullopt},
      {R"({"t":"cmd","id":1,"cmd":"x","args":)" + std::string(80, '[') + std::string(80, ']') + "}", std::nullopt},
      {R"({"t":"auth","token":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", K::Auth},
  };
  for (const auto& c : cases) {
    auto f = control::parse_client_frame(c.text, 64);
    // Must stop the test on a mismatch, since the kind is dereferenced on the strength of it.
    ASSERT_EQ(f.has_value(), c.kind.has_value()) << c.text;
    if (f) {
      EXPECT_EQ(f->kind, *c.kind) << c.text;
    }
  }
}

TEST(ControlFrames, OriginTable) {
  struct Case {
    std::optional<std::string> origin;
    bool allowed;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"tvx-app://app", true},
      {"http://127.0.0.1:41234", true},
      {"http://localhost:8080", true},
      {"http://[::1]:9", true},
      {"https://127.0.0.1", true},
      {"https://evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://localhost:80@evil.example", false},
      {"null", false},
      {"tvx-app://other", false},
      {"file://", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> o;
    if (c.origin) o = *c.origin;
    EXPECT_EQ(origin_allowed(o), c.allowed) << c.origin.value_or("(none)");
  }
}

// Two empty tokens are equal as strings and still must not match, or a helper without a token
// would accept a client that sends none.
TEST(ControlFrames, TokenComparison) {
  EXPECT_TRUE(control::token_matches(kToken, kToken));
  EXPECT_FALSE(control::token_matches(std::string(64, 'b'), kToken));
  EXPECT_FALSE(control::token_matches(kToken.substr(1), kToken));
  EXPECT_FALSE(control::token_matches("", ""));
}

TEST(ControlFrames, TextFrameHeaderTable) {
  struct Case {
    std::size_t size;
    std::string header;
  };
  using namespace std::string_literals;
  // The literals need the s suffix because the headers contain zero bytes, at which a plain C
  // string would end. Size 125 still fits the second byte, 126 switches to two length bytes (00
  // 7e), and 65536 to eight. The last row would come out as 5 if the length passed through 32
  // bits.
  const Case cases[] = {
      {0, "\x81\x00"s},
      {125, "\x81\x7d"s},
      {126, "\x81\x7e\x00\x7e"s},
      {65535, "\x81\x7e\xff\xff"s},
      {65536, "\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00"s},
      {(std::size_t{1} << 32) + 5, "\x81\x7f\x00\x00\x00\x01\x00\x00\x00\x05"s},
  };
  for (const auto& c : cases) {
    // Starts with a byte already in place to show that the header is appended and the existing
    // content kept.
    std::string out = "x";
    control::append_text_frame_header(out, c.size);
    EXPECT_EQ(out, "x" + c.header) << c.size;
  }
}

// The answer to auth carries the current state, so a page can draw itself without sending a
// command first.
TEST(ControlChannel, AuthAnswersWithTheSnapshot) {
  RunningApp app;
  WsClient c(app.port());
  auto auth = c.auth(kToken);
  ASSERT_TRUE(auth);
  const json& d = (*auth)["d"];
  for (const char* key : {"status", "stats", "logs", "bridge", "overlayOk"}) EXPECT_TRUE(d.contains(key)) << key;
  EXPECT_EQ(d["status"]["state"], "idle");
  EXPECT_EQ(d["stats"]["viewers"], 0);
}

TEST(ControlChannel, WrongTokenClosesTheSocket) {
  RunningApp app;
  WsClient c(app.port());
  // This token has the right length and the wrong content; the second client sends none. Both must
  // end in a closed socket and not in an error answer.
  c.send({{"t", "auth"}, {"token", std::string(64, 'b')}});
  EXPECT_TRUE(c.closed_by_server());
  WsClient none(app.port());
  none.send({{"t", "auth"}});  // no token at all
  EXPECT_TRUE(none.closed_by_server());
}

TEST(ControlChannel, CommandBeforeAuthIsRefused) {
  RunningApp app;
  WsClient c(app.port());
  // An early command is answered with an error and the socket stays open, unlike a wrong token.
  auto res = c.call("health");
  ASSERT_TRUE(res);
  EXPECT_FALSE((*res)["ok"].get<bool>());
  EXPECT_EQ((*res)["code"], "UNAUTHORIZED");
  ASSERT_TRUE(c.auth(kToken));  // the socket stays usable for a proper auth
  auto ok = c.call("health");
  ASSERT_TRUE(ok);
  EXPECT_TRUE((*ok)["ok"].get<bool>());
}

TEST(ControlChannel, UnknownCommandAndBadArgumentsAnswerOkFalse) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  struct Case {
    std::string cmd;
    json args;
    std::string code;
  };
  // Codes tell the stages apart: a username of the wrong type is BAD_ARGS, while a string with
  // forbidden characters is BAD_USERNAME. Arguments that aren't an object are refused even for
  // health, which is otherwise called without any.
  const Case cases[] = {
      {"nope", json::object(), "UNKNOWN_COMMAND"},
      {"connect", json::object(), "BAD_ARGS"},
      {"connect", {{"username", 5}}, "BAD_ARGS"},
      {"connect", {{"username", "bad name!"}}, "BAD_USERNAME"},
      {"simulate", {{"type", "gift"}, {"giftId", 1}}, "BAD_EVENT"},
      {"config", {{"preset", 3}}, "BAD_ARGS"},
      {"health", json::array(), "BAD_ARGS"},
  };
  for (const auto& k : cases) {
    auto res = c.call(k.cmd, k.args);
    ASSERT_TRUE(res) << k.cmd;
    EXPECT_FALSE((*res)["ok"].get<bool>()) << k.cmd;
    EXPECT_EQ((*res)["code"], k.code) << k.cmd;
    EXPECT_FALSE((*res)["error"].get<std::string>().empty()) << k.cmd;
  }
}

TEST(ControlChannel, MalformedFramesAreIgnored) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  c.send_text("not json");
  c.send_text("[1,2]");
  c.send_text(R"({"t":"zzz"})");
  c.send_text(std::string(5000, '[') + std::string(5000, ']'));
  c.send_binary("\x01\x02\x03");
  // This answer shows that all the junk before it was read and skipped, and that the client is
  // still authenticated.
  auto res = c.call("health");
  ASSERT_TRUE(res);
  EXPECT_TRUE((*res)["ok"].get<bool>());
}

// The token alone is 64 KiB, so the frame is over that size. It must close the socket, where a
// malformed frame of ordinary size is merely skipped.
TEST(ControlChannel, OversizedFrameBeforeAuthClosesTheSocket) {
  RunningApp app;
  WsClient c(app.port());
  c.send_text(R"({"t":"auth","token":")" + std::string(64 * 1024, 'a') + "\"}");
  EXPECT_TRUE(c.closed_by_server());
}

TEST(ControlChannel, ForeignOriginsAreRefused) {
  RunningApp app;
  EXPECT_THROW(WsClient(app.port(), std::string("https://evil.example")), std::runtime_error);
  // The launcher's page origin is accepted on this channel, although the game bridge refuses the
  // same one.
  WsClient app_page(app.port(), std::string("tvx-app://app"));
  EXPECT_TRUE(app_page.auth(kToken));
  WsClient serve_page(app.port(), std::string("http://127.0.0.1:5555"));
  EXPECT_TRUE(serve_page.auth(kToken));
}

TEST(ControlChannel, ClientCapRefusesExtraSockets) {
  control::ControlLimits limits;
  limits.max_clients = 2;
  RunningApp app(limits);
  WsClient a(app.port());
  WsClient b(app.port());
  ASSERT_TRUE(a.auth(kToken));
  ASSERT_TRUE(b.auth(kToken));
  // The cap applies when connecting, before any auth, so the third client fails in its
  // constructor.
  EXPECT_THROW(WsClient(app.port()), std::runtime_error);
}

// Sockets without the token, upgraded or raw TCP that never sends a request, take the places of
// a small pool whose oldest member gives way: the page with the token always gets in.
TEST(ControlChannel, UnauthenticatedSocketsNeverKeepThePageOut) {
  RunningApp app;
  std::vector<std::unique_ptr<WsClient>> strangers;
  for (int i = 0; i < 16; ++i) strangers.push_back(std::make_unique<WsClient>(app.port()));
  WsClient page(app.port());
  ASSERT_TRUE(page.auth(kToken));

  boost::asio::io_context ioc;
  std::vector<boost::asio::ip::tcp::socket> raw;
  for (int i = 0; i < 64; ++i) {
    raw.emplace_back(ioc);
    raw.back().connect({boost::asio::ip::make_address("127.0.0.1"), app.port()});
  }
  WsClient second(app.port());
  ASSERT_TRUE(second.auth(kToken));
  auto res = page.call("health");  // the first page kept its place all along
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  EXPECT_EQ(app.on_io([&] { return app.app().control().authenticated_clients(); }), 2u);
}

// A saved sound is the largest real call: one of the page's 20 MB limit arrives and is kept,
// one byte more is refused by its decoded size (the Base64 length alone lets it through).
TEST(ControlCommands, SavedSoundIsBoundByItsDecodedSize) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  const std::size_t limit = media::kMaxSavedSoundBytes;
  struct Case {
    std::size_t bytes;
    bool ok;
  };
  for (const Case& k : {Case{limit, true}, Case{limit + 1, false}, Case{limit + 2, false}}) {
    std::string sound = "ID3" + std::string(k.bytes - 3, '\0');
    auto res = c.call("file.saveSound", {{"name", "big.mp3"}, {"base64", media::encode_base64(sound)}});
    ASSERT_TRUE(res) << k.bytes;
    EXPECT_EQ((*res)["ok"].get<bool>(), k.ok) << k.bytes << " " << res->dump().substr(0, 200);
    if (!k.ok) {
      EXPECT_NE((*res)["error"].get<std::string>().find("20 MB"), std::string::npos);
    }
  }
}

// Millions of tiny values cost far more parsed than as text: a frame within the byte cap but
// past the item bound is ignored before it becomes a value, and the socket goes on.
TEST(ControlChannel, FrameOfMillionsOfValuesIsIgnoredUnparsed) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  std::string many = R"({"t":"cmd","id":99,"cmd":"health","args":{"x":[)";
  for (int i = 0; i < 300000; ++i) many += "0,";
  many += "0]}}";
  c.send_text(many);
  auto res = c.call("health");  // answers come in the order frames were read
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  auto is_99 = [](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == 99; };
  EXPECT_FALSE(c.read_until(is_99, std::chrono::milliseconds(0))) << "the frame of many values was answered";
  // Within the bound the same shape is an ordinary command.
  std::string few = R"({"t":"cmd","id":7,"cmd":"health","args":{"x":[)" + std::string("0,0,0") + "]}}";
  c.send_text(few);
  auto ok = c.read_until([](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == 7; });
  ASSERT_TRUE(ok);
  EXPECT_TRUE((*ok)["ok"].get<bool>());
  // One past the bound, counted as the piece counts: refused.
  std::string edge = R"({"t":"cmd","id":8,"cmd":"health","args":{"x":[)";
  for (int i = 0; i < 199995; ++i) edge += "0,";  // 3 objects and arrays, 3 + 199995 commas
  edge += "0]}}";
  c.send_text(edge);
  auto after = c.call("health");
  ASSERT_TRUE(after && (*after)["ok"].get<bool>());
  auto is_8 = [](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == 8; };
  EXPECT_FALSE(c.read_until(is_8, std::chrono::milliseconds(0)));
}

// Polls `done` (on the caller's thread) until it holds; the bound only ends a hang.
bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Several pages that each send a large frame at once share one budget: at most two large
// frames are held (read, parsed or at work in their command) at once, the other pages' sockets
// are not read until there is room, and every frame is answered.
TEST(ControlChannel, LargeFramesOfSeveralPagesShareOneBudget) {
  control::ControlLimits limits;
  limits.max_frame = 4u << 20;
  limits.large_frame = 1u << 20;
  limits.max_large_frames = 2;
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  std::vector<Reply> held;  // commands at work on a large frame (helper thread only)
  std::size_t most_held = 0;
  control::ControlServer server(
      io, kToken, [] { return json::object(); },
      [&](const std::string& cmd, const json&, Reply reply) {
        if (cmd != "big") return reply(CommandResult::success());
        held.push_back(std::move(reply));
        most_held = std::max(most_held, held.size());
      },
      limits);
  const uint16_t port = server.listen(0);
  std::thread loop([&] { io.run(); });
  auto on_io = [&](auto fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    boost::asio::post(io, [&task] { task(); });
    return result.get();
  };

  constexpr int kPages = 6;
  std::vector<std::unique_ptr<WsClient>> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<WsClient>(port));
    ASSERT_TRUE(pages.back()->auth(kToken));
  }
  const std::string pad((3u << 20) + (512u << 10), 'x');
  std::vector<std::thread> senders;
  for (int i = 0; i < kPages; ++i)
    senders.emplace_back([&, i] { pages[i]->send({{"t", "cmd"}, {"id", 100 + i}, {"cmd", "big"}, {"args", {{"pad", pad}}}}); });
  // Every frame is at work in its command or its socket waits for room.
  EXPECT_TRUE(wait_for([&] {
    return on_io([&] { return held.size() + server.large_frames().waiting == static_cast<std::size_t>(kPages); });
  }));
  for (int answered = 0; answered < kPages; ++answered) {
    Reply next;
    ASSERT_TRUE(wait_for([&] {
      return on_io([&] {
        if (held.empty()) return false;
        next = std::move(held.front());
        held.erase(held.begin());
        return true;
      });
    })) << answered << " answered";
    next(CommandResult::success());
  }
  for (auto& t : senders) t.join();
  for (int i = 0; i < kPages; ++i) {
    auto res = pages[i]->read_until([i](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == 100 + i; });
    ASSERT_TRUE(res) << "page " << i;
    EXPECT_TRUE((*res)["ok"].get<bool>());
  }
  EXPECT_LE(most_held, 2u) << "large frames at work at once";
  const auto counts = on_io([&] { return server.large_frames(); });
  EXPECT_LE(counts.peak_in_flight, 2u);
  EXPECT_EQ(counts.in_flight, 0u);
  EXPECT_EQ(counts.held_bytes, 0u);
  on_io([&] {
    server.stop();
    return 0;
  });
  guard.reset();
  loop.join();
}

TEST(ControlChannel, EveryAuthenticatedClientGetsEvents) {
  RunningApp app;
  WsClient a(app.port());
  WsClient b(app.port());
  WsClient c(app.port());
  WsClient stranger(app.port());  // never authenticates
  for (auto* client : {&a, &b, &c}) ASSERT_TRUE(client->auth(kToken));
  auto res = a.call("simulate", {{"type", "chat"}, {"comment", "สวัสดี"}});
  ASSERT_TRUE(res);
  EXPECT_TRUE((*res)["ok"].get<bool>());
  // The client that sent the command is included: it gets the event as well as its own answer.
  for (auto* client : {&a, &b, &c}) {
    auto evt = client->read_until([](const json& f) { return f.value("t", "") == "evt" && f.value("e", "") == "tiktok"; });
    ASSERT_TRUE(evt);
    EXPECT_EQ((*evt)["d"]["type"], "chat");
    EXPECT_EQ((*evt)["d"]["data"]["comment"], "สวัสดี");
  }
  // An open socket without auth must receive nothing, so here the read is expected to run into its
  // 300 ms timeout.
  EXPECT_FALSE(stranger.read(std::chrono::milliseconds(300)));
}

// Events are written in bulk under the WebSocket stream; the pongs it writes itself must still
// land between whole frames, and every event arrive once, in order.
TEST(ControlChannel, PingsAmidAStreamOfEventsGetPongsAndNoFrameIsTorn) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  constexpr int kBatches = 20;
  constexpr int kPerBatch = 300;
  int next = 0;
  for (int b = 0; b < kBatches; ++b) {
    // Sent just before the batch, so that the pong falls due while event frames are being written.
    c.ping();
    // The whole batch is made in one job on the helper's thread, which lets many frames queue up
    // for a single write.
    app.on_io([&] {
      for (int i = 0; i < kPerBatch; ++i) {
        LiveEvent e;
        e.kind = EventKind::Chat;
        e.msg_id = "m" + std::to_string(b * kPerBatch + i);
        // Varies the comment from 1 to 700 characters so that frame boundaries land in different
        // places. For example, i = 18 gives 667 characters and i = 19 only 4.
        e.comment = std::string(static_cast<std::size_t>(1 + (i * 37) % 700), 'a' + static_cast<char>(i % 26));
        app.app().pipeline().ingest(e);
      }
    });
    for (int i = 0; i < kPerBatch;) {
      auto frame = c.read();
      ASSERT_TRUE(frame) << "stream stopped at batch " << b;
      // Other events may come in between; they are skipped without counting towards the batch.
      if (frame->value("e", "") != "tiktok") continue;
      // The counter runs on across batches, so event 5 of batch 2 must be m605. A lost, doubled or
      // swapped event fails right here.
      ASSERT_EQ((*frame)["d"]["data"]["msgId"], "m" + std::to_string(next)) << "out of order";
      ++next, ++i;
    }
  }
  // The server answers in the order it reads: by this answer every ping has had its pong.
  auto res = c.call("health");
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  EXPECT_EQ(c.pongs(), kBatches);
  EXPECT_EQ(next, kBatches * kPerBatch);
}

// A page that asks for batches gets the same events in the same order in fewer frames, and a
// command's answer only after the events made before it; a plain client still gets one frame
// per event.
TEST(ControlChannel, BatchingClientGetsEveryEventInOrderBeforeTheNextAnswer) {
  RunningApp app;
  WsClient paged(app.port());
  WsClient plain(app.port());
  // The second argument asks for batches. The plain client leaves it out and serves as the
  // comparison.
  ASSERT_TRUE(paged.auth(kToken, true));
  ASSERT_TRUE(plain.auth(kToken));
  constexpr int kEvents = 500;
  app.on_io([&] {
    for (int i = 0; i < kEvents; ++i) {
      LiveEvent e;
      e.kind = EventKind::Chat;
      e.msg_id = "b" + std::to_string(i);
      e.comment = "hello";
      app.app().pipeline().ingest(e);
    }
  });
  // Sent by hand and not through call, so that the loop below sees each frame that arrives ahead
  // of the answer.
  paged.send({{"t", "cmd"}, {"id", 1}, {"cmd", "health"}, {"args", json::object()}});
  int next = 0;
  int frames = 0;
  for (;;) {
    auto f = paged.read();
    ASSERT_TRUE(f) << "stream stopped after " << next << " events";
    const std::string t = f->value("t", "");
    if (t == "res") break;
    // Until the answer comes, this client may get only batch frames. Each entry of "l" is a pair
    // of event name and data.
    ASSERT_EQ(t, "evts") << f->dump();
    ++frames;
    for (const auto& item : (*f)["l"]) {
      ASSERT_TRUE(item.is_array() && item.size() == 2);
      if (item[0] != "tiktok") continue;
      ASSERT_EQ(item[1]["data"]["msgId"], "b" + std::to_string(next)) << "out of order";
      ++next;
    }
  }
  EXPECT_EQ(next, kEvents) << "the answer overtook events made before it";
  // 500 events in fewer than 10 frames means they were really grouped. The bound is loose because
  // the split into frames isn't fixed.
  EXPECT_LT(frames, 10);
  for (int i = 0; i < kEvents;) {
    auto f = plain.read();
    ASSERT_TRUE(f) << "plain client stopped at " << i;
    if (f->value("e", "") != "tiktok") continue;
    // The plain client must still see the single-event form, numbered from 0 again.
    ASSERT_EQ((*f)["t"], "evt");
    ASSERT_EQ((*f)["d"]["data"]["msgId"], "b" + std::to_string(i));
    ++i;
  }
}

TEST(ControlChannel, SlowClientIsDroppedWithoutStallingOthers) {
  control::ControlLimits limits;
  // Must stay above the 100 events of one batch, or the client that reads properly could overflow
  // as well.
  limits.max_queue_frames = 256;
  RunningApp app(limits);
  WsClient fast(app.port());
  WsClient slow(app.port(), std::nullopt, 4096);
  ASSERT_TRUE(fast.auth(kToken));
  ASSERT_TRUE(slow.auth(kToken));  // then never reads again
  constexpr int kBatches = 100;
  constexpr int kPerBatch = 100;
  int received = 0;
  // About 4.5 MB of comment text for each client in all, meant to overrun the socket buffers and
  // then the queue of the one that doesn't read.
  for (int b = 0; b < kBatches; ++b) {
    app.on_io([&] {
      for (int i = 0; i < kPerBatch; ++i) {
        LiveEvent e;
        e.kind = EventKind::Chat;
        e.comment = std::string(450, 'x');
        app.app().pipeline().ingest(e);
      }
    });
    // Reading the full batch before the next one is made keeps this client's queue short, and a
    // stall caused by the slow client would show up as a failed read.
    for (int i = 0; i < kPerBatch;) {
      auto frame = fast.read();
      ASSERT_TRUE(frame) << "fast client stalled at batch " << b;
      if (frame->value("e", "") == "tiktok") ++i, ++received;
    }
  }
  EXPECT_EQ(received, kBatches * kPerBatch);
  EXPECT_GE(app.on_io([&] { return app.app().control().dropped_slow_clients(); }), 1u);
  // Dropping removes the slow client from the authenticated count, so only the fast one remains.
  EXPECT_EQ(app.on_io([&] { return app.app().control().authenticated_clients(); }), 1u);
}

TEST(ControlCommands, ConnectHealthProbeAndTestLiveRelayTheSource) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  auto res = c.call("connect", {{"username", " @Streamer.One "}});
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  // The name is trimmed and loses its "@" before it reaches the source, while its upper and lower
  // case are kept.
  EXPECT_EQ(app.on_io([&] { return app.source().connects; }), std::vector<std::string>{"Streamer.One"});
  auto status = c.read_until([](const json& f) { return f.value("e", "") == "status"; });
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["d"]["state"], "connecting");

  auto health = c.call("health");
  ASSERT_TRUE(health);
  const json& h = (*health)["data"];
  // The state is still "connecting" because nothing here makes the fake source report a
  // connection.
  EXPECT_EQ(h["tiktok"]["state"], "connecting");
  EXPECT_EQ(h["tiktok"]["username"], "Streamer.One");
  EXPECT_TRUE(h["bridgeOk"].get<bool>());
  EXPECT_EQ(h["bridgePort"], app.on_io([&] { return *app.app().services().bridge_port; }));
  EXPECT_TRUE(h.contains("overlayOk"));
  EXPECT_TRUE(h.contains("games"));

  auto probe = c.call("tiktok.probe", {{"username", "livenow"}});
  ASSERT_TRUE(probe);
  EXPECT_TRUE((*probe)["data"]["user"]["live"].get<bool>());
  auto test = c.call("tiktok.testLive", {{"targets", {"a", "b c", 7, "d"}}});
  ASSERT_TRUE(test);
  // Targets that can't be user names are left out without failing the command: "b c" has a space
  // and 7 isn't a string. The others are tried in the given order.
  EXPECT_EQ((*test)["data"]["tried"], json({"a", "d"}));
  auto none = c.call("tiktok.testLive", {{"targets", json::array()}});
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["data"]["why"], "none");

  auto off = c.call("disconnect");
  ASSERT_TRUE(off && (*off)["ok"].get<bool>());
  EXPECT_EQ(app.on_io([&] { return app.source().disconnects; }), 1);
}

TEST(ControlCommands, GiftRefreshReplacesTheCatalogueAndAnnouncesIt) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  // The fake source has no gifts yet. The outer "ok" says the command was handled, the inner one
  // that the refresh itself failed, so a caller has to look at both.
  auto failed = c.call("gifts.refresh");
  ASSERT_TRUE(failed);
  EXPECT_TRUE((*failed)["ok"].get<bool>());
  EXPECT_FALSE((*failed)["data"]["ok"].get<bool>());
  // The second entry has an id that isn't a number and must be dropped on its own, leaving the one
  // valid gift in the list.
  app.on_io([&] {
    app.source().gifts = json::array({{{"id", 77}, {"name", "Star"}, {"diamond_count", 9}, {"icon", "https://x/y.png"}},
                                      {{"id", "bad"}, {"name", "Nope"}}});
  });
  auto ok = c.call("gifts.refresh");
  ASSERT_TRUE(ok);
  EXPECT_TRUE((*ok)["data"]["ok"].get<bool>());
  EXPECT_EQ((*ok)["data"]["region"], "TH");
  // gifts-updated once per real change: an event goes out before its command's answer, so
  // "none among the frames before the answer" is a complete check.
  auto updated = [](const json& f) { return f.value("t", "") == "evt" && f.value("e", "") == "gifts-updated"; };
  // A timeout of zero is enough, because the event was sent before the answer that has just been
  // read.
  EXPECT_TRUE(c.read_until(updated, std::chrono::milliseconds(0)));
  // The same gifts again: the refresh succeeds but must announce nothing.
  auto same = c.call("gifts.refresh");
  ASSERT_TRUE(same && (*same)["data"]["ok"].get<bool>());
  EXPECT_FALSE(c.read_until(updated, std::chrono::milliseconds(0)));
  auto list = c.call("gifts.list");
  ASSERT_TRUE(list);
  ASSERT_EQ((*list)["data"].size(), 1u);
  // The source's diamond_count of 9 appears as "cost" in the catalogue, and later in the
  // smart-gift event too.
  EXPECT_EQ((*list)["data"][0]["cost"], 9);
  // A simulated gift uses the new catalogue and ends as one smart-gift with its count.
  auto sim = c.call("simulate", {{"type", "gift"}, {"giftId", 77}, {"count", 3}});
  ASSERT_TRUE(sim && (*sim)["ok"].get<bool>());
  auto sg = c.read_until([](const json& f) { return f.value("e", "") == "smart-gift"; });
  ASSERT_TRUE(sg);
  EXPECT_EQ((*sg)["d"]["count"], 3);
  EXPECT_EQ((*sg)["d"]["cost"], 9);

  // A changed price alone, with the same id and name, has to count as a change.
  app.on_io([&] { app.source().gifts[0]["diamond_count"] = 10; });
  auto changed = c.call("gifts.refresh");
  ASSERT_TRUE(changed && (*changed)["data"]["ok"].get<bool>());
  EXPECT_TRUE(c.read_until(updated, std::chrono::milliseconds(0)));
}

TEST(ControlCommands, ConfigIsKeptForLaterFeatures) {
  RunningApp app;
  int notified = 0;
  // The listener runs on the helper's thread, so the counter is touched only there and is read
  // back through on_io below.
  app.on_io([&] { app.app().config().listeners.push_back([&] { ++notified; }); });
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  auto res = c.call("config", {{"preset", {{"id", "p1"}, {"name", "Main"}, {"actions", json::array()}}},
                               {"settings", {{"playerName", "Steve"}, {"serverTapKey", "k"}, {"junk", 1}}}});
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  // Everything is copied in one job on the helper's thread, so the three values belong to the same
  // moment.
  auto [preset, settings, n] = app.on_io([&] {
    return std::tuple(app.app().config().preset, app.app().config().settings, notified);
  });
  EXPECT_EQ(preset["name"], "Main");
  // The unknown setting "junk" is dropped without failing the command.
  EXPECT_EQ(settings, json({{"playerName", "Steve"}, {"serverTapKey", "k"}}));
  // Preset and settings came in one command, so listeners hear of it once and not twice.
  EXPECT_EQ(n, 1);
}

TEST(ControlCommands, EveryRunOfAnEventIsAnnouncedWithItsViewerAndActions) {
  RunningApp app;
  WsClient c(app.port());
  ASSERT_TRUE(c.auth(kToken));
  const json actions = json::array({{{"id", "a1"}, {"type", "key"}, {"name", "Jump"}, {"command", "a"}},
                                    {{"id", "a2"}, {"type", "key"}, {"name", "Dance"}, {"command", "b"}}});
  const json events = json::array({{{"id", "e1"}, {"type", "gift"}, {"condition", 5655}, {"immediateActions", {"a1", "a2"}}},
                                   {{"id", "e2"}, {"type", "follow"}, {"immediateActions", {"a2"}}}});
  auto res = c.call("config", {{"preset", {{"id", "p1"}, {"name", "Main"}, {"actions", actions}, {"events", events}}}});
  ASSERT_TRUE(res && (*res)["ok"].get<bool>());
  struct Case {
    json simulate;
    json expected;
  };
  const std::vector<Case> cases = {
      {{{"type", "gift"}, {"giftId", 5655}, {"count", 2}, {"uniqueId", "rose_fan"}},
       {{"event", "e1"}, {"user", "rose_fan"}, {"actions", {"a1", "a2", "a1", "a2"}}, {"steps", 4}}},
      {{{"type", "follow"}}, {{"event", "e2"}, {"user", "tvx_tester"}, {"actions", {"a2"}}, {"steps", 1}}},
  };
  for (const auto& k : cases) {
    auto sim = c.call("simulate", k.simulate);
    ASSERT_TRUE(sim && (*sim)["ok"].get<bool>()) << k.simulate.dump();
    auto run = c.read_until([](const json& f) { return f.value("e", "") == "action-run"; });
    ASSERT_TRUE(run) << k.simulate.dump();
    EXPECT_EQ((*run)["d"], k.expected);
  }
  // An event without a matching rule runs nothing and announces nothing.
  auto share = c.call("simulate", {{"type", "share"}});
  ASSERT_TRUE(share && (*share)["ok"].get<bool>());
  EXPECT_FALSE(c.read_until([](const json& f) { return f.value("e", "") == "action-run"; }, std::chrono::milliseconds(0)));
}

TEST(KeyRequests, RoundTripThroughTheLineWriterAndInputLines) {
  RunningApp app;
  std::vector<stdio::KeyOutcome> outcomes;
  app.on_io([&] {
    // Two combos, held for 100 with a gap of 20. On the line, codes within a combo are joined by
    // "+" and combos by ",", which gives "17+65,13".
    stdio::KeyJob job{{{17, 65}, {13}}, 100, 20};
    app.app().keys().send(job, [&](stdio::KeyOutcome o) { outcomes.push_back(o); });
    app.app().keys().send(job, [&](stdio::KeyOutcome o) { outcomes.push_back(o); });
    // The code 300 is refused inside send, so its callback runs first although it was sent last,
    // and it never becomes an output line.
    app.app().keys().send({{{300}}, 40, 30}, [&](stdio::KeyOutcome o) { outcomes.push_back(o); });
  });
  auto lines = app.output_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "KEY|k1|100|20|17+65,13");
  EXPECT_EQ(lines[1], "KEY|k2|100|20|17+65,13");
  app.on_io([&] {
    // The second request is answered before the first. Matching goes by id and not by order, so
    // the failure lands in outcomes[1] and k1's success in outcomes[2].
    app.app().on_input_line("KEYERR|k2|คิวกดปุ่มเต็ม (2000)");
    app.app().on_input_line("KEYOK|k1");
    app.app().on_input_line("KEYOK|k1");   // a second answer is ignored
    app.app().on_input_line("KEYOK|zz9");  // not ours
  });
  auto got = app.on_io([&] { return outcomes; });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].reason, "bad vk");  // refused before any line was written
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].reason, "คิวกดปุ่มเต็ม (2000)");
  EXPECT_TRUE(got[2].ok);
  // Both answered requests must be forgotten, and the refused one must never have been recorded as
  // waiting.
  EXPECT_EQ(app.on_io([&] { return app.app().keys().pending(); }), 0u);
}

}  // namespace
}  // namespace tvx::live
