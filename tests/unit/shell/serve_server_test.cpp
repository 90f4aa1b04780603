#include "host/shell/serve_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "host/core/host_context.h"
#include "tests/support/temp_dir.h"

namespace tvx {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* kToken = "0123abcd";

// Runs one asynchronous step on the client's own loop, failing the test past the deadline.
template <typename Start>
beast::error_code step(net::io_context& ioc, Start start) {
  bool done = false;
  beast::error_code result;
  // The open parameter list lets one handler serve handshakes, reads and writes, which pass
  // different values after the error code.
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  // A context that ran out of work stays stopped, and run_for would return at once without running
  // the new handler.
  ioc.restart();
  // run_for returns early when no work is left, so a quick answer does not wait for the 50 ms
  // slice to end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done && std::chrono::steady_clock::now() < deadline) ioc.run_for(50ms);
  // ADD_FAILURE records the failure but does not leave the function, so the caller still gets an
  // error code to act on.
  if (!done) {
    ADD_FAILURE() << "no answer within 5 s";
    return net::error::timed_out;
  }
  return result;
}

// One WebSocket connection with its own loop. The order of the members matters: ioc is built
// before ws and destroyed after it, as the stream needs its context for its whole life. Nothing
// moves on the connection unless one of the methods is running the loop, so an unread reply or
// close waits until the next receive.
struct Client {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  // Only the status is filled in, from the last handshake: open stores it whether the server
  // agreed or refused.
  http::response<http::string_body> refusal;

  beast::error_code open(unsigned short port, const std::string& target,
                         const std::string& origin = "") {
    // The TCP connect blocks and throws on failure; only the handshake after it reports through
    // the returned code.
    ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    // The stream keeps this function beyond the call, so it holds its own copy of origin. With an
    // empty origin the header is left out altogether, which is not the same as sending an empty
    // one.
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    // The response has to be passed in to learn why a handshake failed, as the error code alone
    // does not tell 403 from 503.
    websocket::response_type res;
    auto ec = step(ioc, [&](auto h) {
      ws.async_handshake(res, "127.0.0.1:" + std::to_string(port), target, h);
    });
    refusal.result(res.result());
    return ec;
  }
  void send(const std::string& text) {
    ws.text(true);
    // The write only refers to text, which is fine because step waits for it to finish. A failed
    // ASSERT leaves send but not the test that called it.
    ASSERT_FALSE(step(ioc, [&](auto h) { ws.async_write(net::buffer(text), h); }));
  }
  json receive() {
    // async_read appends to the buffer, so the previous message has to go first.
    buffer.clear();
    auto ec = step(ioc, [&](auto h) { ws.async_read(buffer, h); });
    // Replies and events are objects, so a plain JSON string marks a connection that ended or gave
    // no answer. Tests check for it with is_string or the "closed" prefix.
    if (ec) return json("closed: " + ec.message());
    return json::parse(beast::buffers_to_string(buffer.data()));
  }
};

// Sends one GET on a fresh connection, so requests share no state but the cookie the test passes
// in. Redirects are not followed; the caller sees the 302 itself.
http::response<http::string_body> get(unsigned short port, const std::string& target,
                                      const std::string& cookie = "",
                                      const std::string& origin = "") {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!cookie.empty()) req.set(http::field::cookie, cookie);
  if (!origin.empty()) req.set(http::field::origin, origin);
  http::response<http::string_body> res;
  beast::flat_buffer buffer;
  EXPECT_FALSE(step(ioc, [&](auto h) { http::async_write(stream, req, h); }));
  EXPECT_FALSE(step(ioc, [&](auto h) { http::async_read(stream, buffer, res, h); }));
  return res;
}

class ServeServerTest : public ::testing::Test {
 protected:
  ServeServerTest() : host(Config{}) {
    host.app_data = data.path();
    // echo declares its argument as text, so a call with another type is turned down before the
    // function runs.
    host.commands.add({"echo", {{"text", ArgType::Text}}, Mode::Async, [](const json& a) {
                         return Outcome::ok(a.at("text"));
                       }});
    host.commands.add({"fails", {}, Mode::Immediate, [](const json&) {
                         return Outcome::fail("ทำไม่ได้: reason");
                       }});
    // Port 0 lets the system pick a free one, so tests can run side by side; the real number comes
    // from port().
    server = std::make_unique<ServeServer>(host, serve::Address{"127.0.0.1", 0}, kToken);
  }
  std::string socket_target() const { return std::string("/__tvx/ws?token=") + kToken; }

  // Members are destroyed in reverse order, so the server goes before the host it was given, and
  // the data folder goes last.
  test::TempDir data;
  HostContext host;
  std::unique_ptr<ServeServer> server;
};

TEST_F(ServeServerTest, CallsAnswerByIdAndBadFramesGetAnErrorReply) {
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target(), server->origin()));
  c.send(R"({"id":1,"cmd":"echo","args":{"text":"hi"}})");
  EXPECT_EQ(c.receive(), json({{"id", 1}, {"ok", true}, {"value", "hi"}}));
  // A number where text is declared: the reply must keep the id and name the argument.
  c.send(R"({"id":2,"cmd":"echo","args":{"text":5}})");
  auto wrong_type = c.receive();
  EXPECT_EQ(wrong_type["id"], 2);
  EXPECT_EQ(wrong_type["ok"], false);
  EXPECT_NE(wrong_type["error"].get<std::string>().find("text"), std::string::npos);
  c.send(R"({"id":3,"cmd":"nope"})");
  EXPECT_EQ(c.receive(), json({{"id", 3}, {"ok", false}, {"error", "command nope not found"}}));
  c.send(R"({"id":4,"cmd":"fails"})");
  EXPECT_EQ(c.receive(), json({{"id", 4}, {"ok", false}, {"error", "ทำไม่ได้: reason"}}));
  // Text that is no JSON, JSON that is no object, and an object without a command.
  for (const char* bad : {"{{{", "[]", R"({"id":9})"}) {
    c.send(bad);
    auto reply = c.receive();
    EXPECT_EQ(reply["ok"], false) << bad;
    EXPECT_EQ(reply["error"].get<std::string>().rfind("bad request", 0), 0u) << bad;
  }
  // The stream stays in binary mode until send switches it back to text for the next call.
  c.ws.binary(true);
  ASSERT_FALSE(step(c.ioc, [&](auto h) { c.ws.async_write(net::buffer(std::string("\x01")), h); }));
  EXPECT_EQ(c.receive()["ok"], false);
  // Still serving after all that.
  c.send(R"({"id":"last","cmd":"echo","args":{"text":"ok"}})");
  EXPECT_EQ(c.receive()["value"], "ok");
}

TEST_F(ServeServerTest, EventsReachEverySocket) {
  Client a, b;
  ASSERT_FALSE(a.open(server->port(), socket_target()));
  ASSERT_FALSE(b.open(server->port(), socket_target()));
  // A round trip on each makes sure both sockets are registered before the event.
  a.send(R"({"id":1,"cmd":"echo","args":{"text":"a"}})");
  b.send(R"({"id":1,"cmd":"echo","args":{"text":"b"}})");
  ASSERT_EQ(a.receive()["value"], "a");
  ASSERT_EQ(b.receive()["value"], "b");
  // Emitted once on the host, from the test's thread, and expected on both sockets.
  host.events.emit("tvx://dl", {{"done", 1}, {"total", 3}});
  const json expected = {{"event", "tvx://dl"}, {"payload", {{"done", 1}, {"total", 3}}}};
  EXPECT_EQ(a.receive(), expected);
  EXPECT_EQ(b.receive(), expected);
}

TEST_F(ServeServerTest, TheLastEventIsDeliveredBeforeStopClosesTheSocket) {
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target()));
  c.send(R"({"id":1,"cmd":"echo","args":{"text":"x"}})");
  ASSERT_EQ(c.receive()["value"], "x");
  host.events.emit("tvx://exit", nullptr);
  // The client answers a close only while receive runs its loop. Calling stop on this thread could
  // leave it waiting for an answer that cannot come, so it gets a thread of its own.
  std::thread stopper([this] { server->stop(); });
  // The event was emitted before stop, so it must arrive ahead of the close.
  EXPECT_EQ(c.receive(), json({{"event", "tvx://exit"}, {"payload", nullptr}}));
  EXPECT_TRUE(c.receive().is_string());  // the close handshake
  // A thread that is still joinable when destroyed ends the program, and the fixture must not
  // delete the server while stop is running.
  stopper.join();
}

TEST_F(ServeServerTest, SocketWithoutTokenOrFromAnotherOriginIsRefused) {
  Client no_token, foreign, wrong;
  // open returns an error code, which is true on failure. A timeout would count as well, so the
  // status is checked next.
  EXPECT_TRUE(no_token.open(server->port(), "/__tvx/ws"));
  EXPECT_EQ(no_token.refusal.result(), http::status::forbidden);
  // The token is right here, so only the Origin can be the reason for the refusal.
  EXPECT_TRUE(foreign.open(server->port(), socket_target(), "http://evil.example"));
  EXPECT_EQ(foreign.refusal.result(), http::status::forbidden);
  // Differs from the real token in the last character only.
  EXPECT_TRUE(wrong.open(server->port(), "/__tvx/ws?token=0123abce"));
  EXPECT_EQ(wrong.refusal.result(), http::status::forbidden);
}

TEST_F(ServeServerTest, TokenTradedForCookieThenPagesWithPolicyAndBridge) {
  const auto port = server->port();
  EXPECT_EQ(get(port, "/index.html").result(), http::status::forbidden);
  auto redirect = get(port, std::string("/?token=") + kToken);
  EXPECT_EQ(redirect.result(), http::status::found);
  EXPECT_EQ(redirect[http::field::location], "/index.html");
  const std::string set_cookie(redirect[http::field::set_cookie]);
  EXPECT_EQ(set_cookie, std::string("tvx_serve=") + kToken + "; HttpOnly; SameSite=Strict; Path=/");
  // A browser sends back just the name and value, so the attributes after the first semicolon are
  // cut off.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  auto index = get(port, "/index.html", cookie, server->origin());
  ASSERT_EQ(index.result(), http::status::ok);
  EXPECT_EQ(index[http::field::content_type], "text/html; charset=utf-8");
  // The first 36 characters hold exactly the first two directives, enough to show that the policy
  // is sent.
  EXPECT_EQ(index["Content-Security-Policy"].substr(0, 36), "default-src 'self'; base-uri 'self';");
  const auto& body = index.body();
  // A missing bridge would give npos, the largest value, and fail the comparison.
  EXPECT_LT(body.find("/__tvx/bridge.js"), body.find("<script src=\"mock.js\""));

  auto bridge = get(port, "/__tvx/bridge.js", cookie);
  EXPECT_EQ(bridge.result(), http::status::ok);
  EXPECT_NE(bridge.body().find("__TVX_HOST__"), std::string::npos);
  EXPECT_EQ(get(port, "/missing.js", cookie).result(), http::status::not_found);
  // The cookie is valid, so the foreign Origin alone causes the refusal.
  EXPECT_EQ(get(port, "/index.html", cookie, "http://evil.example").result(),
            http::status::forbidden);
}

TEST_F(ServeServerTest, AssetsOnlyFromTheScope) {
  test::write_file(data / "live/a.ogg", "OggS");
  test::write_file(data / "tvx_session.json", "secret");
  // Built by hand to skip the redirect that would normally set it.
  const std::string cookie = std::string("tvx_serve=") + kToken;
  auto ok = get(server->port(), "/__tvx/asset/live/a.ogg", cookie);
  EXPECT_EQ(ok.result(), http::status::ok);
  EXPECT_EQ(ok.body(), "OggS");
  EXPECT_EQ(ok[http::field::content_type], "audio/ogg");
  for (const char* t : {"/__tvx/asset/tvx_session.json", "/__tvx/asset/live/%2e%2e/tvx_session.json",
                        "/__tvx/asset/live/../tvx_session.json"}) {
    auto r = get(server->port(), t, cookie);
    // The file exists, so 403 shows that the scope decided and not a failed lookup.
    EXPECT_EQ(r.result(), http::status::forbidden) << t;
    EXPECT_EQ(r.body().find("secret"), std::string::npos) << t;
  }
  // The same file that was just served is refused without the cookie.
  EXPECT_EQ(get(server->port(), "/__tvx/asset/live/a.ogg").result(), http::status::forbidden);
}

TEST_F(ServeServerTest, GarbageOnTheWireDoesNotStopTheServer) {
  // The explicit length 6 keeps the bytes after the leading NUL; without it the string would be
  // empty.
  for (const std::string& junk : {std::string("GARBAGE\r\n\r\n"), std::string("\0\1\2\xff\r\n", 6),
                                 std::string("GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n")}) {
    net::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()));
    net::write(socket, net::buffer(junk));
    std::string answer(512, '\0');
    // The result is not checked, because an error answer and a closed connection are both fine.
    // Silence for 5 s is not, as step reports it.
    step(ioc, [&](auto h) { socket.async_read_some(net::buffer(answer), h); });
  }
  // A proper request on a new connection proves that the server still works.
  EXPECT_EQ(get(server->port(), std::string("/?token=") + kToken).result(), http::status::found);
}

TEST_F(ServeServerTest, AReplyThatArrivesAfterStopIsDropped) {
  std::promise<void> release;
  // A shared future can be copied, so the command holds its own copy of the gate.
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> started;
  host.commands.add({"slow", {}, Mode::Async, [gate, &started](const json&) {
                       started.set_value();
                       gate.wait();
                       return Outcome::ok("late");
                     }});
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target()));
  c.send(R"({"id":1,"cmd":"slow"})");
  // Waits until the command is really running, so that stop comes in the middle of a call and not
  // before it.
  started.get_future().wait();
  std::thread stopper([this] { server->stop(); });
  EXPECT_TRUE(c.receive().is_string());  // closed without an answer
  // The command is still blocked at this point, as the gate opens only on the next line. If stop
  // waited for running commands, this join would never return.
  stopper.join();
  release.set_value();
  host.pools.stop();  // the late reply has run
  // The server is deleted only after the pools have stopped, so it still exists when the late
  // reply reaches it.
  server.reset();
}

// A command that ends the program (the update's install) answers after it asked for the end:
// the answer still reaches the page before the socket closes. Calls made once the stop began
// are refused at once.
TEST_F(ServeServerTest, AnAnswerGivenWhileStoppingReachesThePageBeforeTheClose) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> started;
  host.commands.add({"ends_the_program", {}, Mode::Async, [gate, &started](const json&) {
                       started.set_value();
                       gate.wait();
                       return Outcome::ok("restarting");
                     }});
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target()));
  c.send(R"({"id":1,"cmd":"ends_the_program"})");
  started.get_future().wait();
  std::thread stopper([this] { server->stop(); });
  // Echoed until the stop has begun; then refused by the stopping server itself.
  json refused;
  for (int tries = 0; tries < 10000; ++tries) {
    c.send(R"({"id":2,"cmd":"echo","args":{"text":"x"}})");
    refused = c.receive();
    if (!refused.is_object() || refused.value("value", json()) != "x") break;
  }
  EXPECT_EQ(refused["id"], 2);
  EXPECT_EQ(refused["error"], "TORVEX กำลังปิด") << refused.dump();
  release.set_value();
  json answer = c.receive();
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["value"], "restarting") << answer.dump();
  EXPECT_TRUE(c.receive().is_string());  // then the close handshake
  stopper.join();
}

TEST(ServeToken, SixtyFourHexDigitsFreshEachTime) {
  const auto a = random_token(), b = random_token();
  // 64 hex digits at 4 bits each make 256 bits.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(ServeServerTest, APageThatNeverReadsItsAnswersIsCutOff) {
  Client greedy;
  ASSERT_FALSE(greedy.open(server->port(), socket_target(), server->origin()));
  // Calls keep coming, answers are never read: the server's queue for this socket must not
  // grow without bound, so at some point it drops the socket and our writes fail.
  const std::string call = R"({"id":1,"cmd":"echo","args":{"text":")" + std::string(8000, 'x') + R"("}})";
  greedy.ws.text(true);
  beast::error_code failed;
  // 40000 calls echoing 8000 characters each would add up to about 320 MB of answers, far more
  // than socket buffers take in. The loop normally ends early, at the first write that fails.
  for (int i = 0; i < 40000 && !failed; ++i)
    failed = step(greedy.ioc, [&](auto h) { greedy.ws.async_write(net::buffer(call), h); });
  EXPECT_TRUE(failed) << "the server kept every answer for a socket that never reads";

  // A second client shows that only the greedy socket was dropped and the server still answers
  // others.
  Client polite;
  ASSERT_FALSE(polite.open(server->port(), socket_target(), server->origin()));
  polite.send(R"({"id":2,"cmd":"echo","args":{"text":"still here"}})");
  EXPECT_EQ(polite.receive(), json({{"id", 2}, {"ok", true}, {"value", "still here"}}));
}

TEST_F(ServeServerTest, OpenSocketsAreCapped) {
  // Held by pointer, because a Client contains an io_context, which cannot be moved.
  std::vector<std::unique_ptr<Client>> open;
  beast::error_code refused;
  // The exact cap is left open: the test passes if it lies between 4 and 63 sockets.
  for (int i = 0; i < 64 && !refused; ++i) {
    auto c = std::make_unique<Client>();
    refused = c->open(server->port(), socket_target(), server->origin());
    if (refused) {
      // 503 tells a full server from a refused token or Origin, which gives 403.
      EXPECT_EQ(c->refusal.result(), http::status::service_unavailable);
    } else {
      open.push_back(std::move(c));
    }
  }
  EXPECT_TRUE(refused) << "64 sockets were all taken";
  EXPECT_GE(open.size(), 4u);
  // A place comes back once a socket is gone.
  open.pop_back();
  bool reopened = false;
  // Up to 200 tries with 20 ms between them allow about 4 s for the place to come free.
  for (int i = 0; i < 200 && !reopened; ++i) {
    // Each try uses a new client, since a refused handshake leaves nothing to build on.
    Client again;
    reopened = !again.open(server->port(), socket_target(), server->origin());
    if (reopened) {
      again.send(R"({"id":3,"cmd":"echo","args":{"text":"ok"}})");
      EXPECT_EQ(again.receive(), json({{"id", 3}, {"ok", true}, {"value", "ok"}}));
    } else {
      std::this_thread::sleep_for(20ms);  // the server notices the close on its own thread
    }
  }
  EXPECT_TRUE(reopened);
}

// Connections without the token (idle, or half a request) share a small pool whose oldest
// member gives way: however many another program opens, the page loads and its socket opens.
TEST_F(ServeServerTest, IdleConnectionsWithoutTheTokenNeverLockThePageOut) {
  net::io_context ioc;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 200; ++i) {
    idle.emplace_back(ioc);
    idle.back().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()));
    if (i % 2) net::write(idle.back(), net::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
  }
  EXPECT_EQ(get(server->port(), std::string("/?token=") + kToken).result(), http::status::found);
  const std::string cookie = std::string("tvx_serve=") + kToken;
  EXPECT_EQ(get(server->port(), "/index.html", cookie).result(), http::status::ok);
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target(), server->origin()));
  c.send(R"({"id":1,"cmd":"echo","args":{"text":"in"}})");
  EXPECT_EQ(c.receive(), json({{"id", 1}, {"ok", true}, {"value", "in"}}));
}

// A page of another site reaching the port through DNS rebinding names its own host.
TEST_F(ServeServerTest, RequestsNamingAnotherHostAreRefused) {
  for (const std::string named : {"evil.example", "127.0.0.1.evil.example:80"}) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()));
    http::request<http::empty_body> req{http::verb::get, std::string("/?token=") + kToken, 11};
    req.set(http::field::host, named);
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    EXPECT_FALSE(step(ioc, [&](auto h) { http::async_write(stream, req, h); }));
    EXPECT_FALSE(step(ioc, [&](auto h) { http::async_read(stream, buffer, res, h); }));
    EXPECT_EQ(res.result(), http::status::misdirected_request) << named;
  }
}

TEST_F(ServeServerTest, OversizedAndDeeplyNestedFramesAreRefused) {
  Client c;
  ASSERT_FALSE(c.open(server->port(), socket_target(), server->origin()));
  // The asynchronous command would copy its arguments into the job: deep nesting is refused
  // before it becomes a value.
  std::string deep = R"({"id":4,"cmd":"echo","args":{"text":)" + std::string(200000, '[') +
                     std::string(200000, ']') + "}}";
  c.send(deep);
  json reply = c.receive();
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "bad request: nested too deeply");
  // A frame nested too deeply costs only an error reply; the same socket goes on working.
  c.send(R"({"id":5,"cmd":"echo","args":{"text":"after"}})");
  EXPECT_EQ(c.receive(), json({{"id", 5}, {"ok", true}, {"value", "after"}}));
  // Past the largest real call the socket is closed.
  c.ws.text(true);
  // One byte over the limit, so the size alone has to trigger the close.
  std::string huge(serve::kMaxFrameBytes + 1, ' ');
  // The outcome is ignored, because the server may cut the connection while the frame is still
  // being sent.
  step(c.ioc, [&](auto h) { c.ws.async_write(net::buffer(huge), h); });
  EXPECT_TRUE(c.receive().get<std::string>().rfind("closed", 0) == 0);
}

}  // namespace
}  // namespace tvx
