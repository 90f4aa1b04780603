// The loopback piece's refusals once per server of the helper, through its real port: the
// control channel, the game bridge and the overlay feed, each with short deadlines and a small
// pending pool so the table runs quickly.
#include <gtest/gtest.h>

#include "tests/unit/live-helper/app_fixture.h"
#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::live {
namespace {

using namespace std::chrono_literals;
using test::kToken;
using test::RunningApp;
using test::WsClient;

// A WebSocket upgrade request's answer status (0: none), with the Host it names.
int upgrade_status(uint16_t port, const std::string& path, const std::string& host = "127.0.0.1") {
  return test::http_raw(port, "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                  "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
      .status;
}

struct Server {
  std::string name;
  uint16_t port;
  std::string path;
  bool checks_host;
  std::size_t over_frame;  // bytes of a first message past its cap
  // Proves the socket the way this server's real client does; true when it was taken.
  std::function<bool(WsClient&)> prove;
  bool needs_proof;  // a socket that proves nothing is closed at the greeting deadline
                     // (and upgraded strangers stay pending; feed sockets are trusted at once)
};

void run_table(const Server& s) {
  SCOPED_TRACE(s.name);
  EXPECT_THROW(WsClient(s.port, std::string("https://evil.example"), 0, s.path), std::runtime_error) << "foreign Origin";
  if (s.checks_host) {
    EXPECT_EQ(upgrade_status(s.port, s.path, "evil.example"), 421) << "foreign Host";
  }
  const int wrong_path = upgrade_status(s.port, "/nope");
  EXPECT_TRUE(wrong_path >= 400 && wrong_path < 500) << "wrong path answered " << wrong_path;
  EXPECT_TRUE(test::closed_after(s.port, "")) << "a connection that never sends a request";
  EXPECT_TRUE(test::closed_after(s.port, "GET " + s.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n")) << "half a request";
  if (s.needs_proof) {
    WsClient silent(s.port, std::nullopt, 0, s.path);
    EXPECT_TRUE(silent.closed_by_server()) << "no proof within the deadline";
  }
  {
    WsClient big(s.port, std::nullopt, 0, s.path);
    big.send_text(std::string(s.over_frame, 'x'));
    EXPECT_TRUE(big.closed_by_server()) << "frame over the cap";
  }
  // Strangers, raw and upgraded, take the pending places; the real client still gets in.
  boost::asio::io_context ioc;
  std::vector<boost::asio::ip::tcp::socket> raw;
  for (int i = 0; i < 20; ++i) {
    raw.emplace_back(ioc);
    raw.back().connect({boost::asio::ip::make_address("127.0.0.1"), s.port});
  }
  std::vector<std::unique_ptr<WsClient>> strangers;
  for (int i = 0; s.needs_proof && i < 6; ++i) strangers.push_back(std::make_unique<WsClient>(s.port, std::nullopt, 0, s.path));
  WsClient real(s.port, std::nullopt, 0, s.path);
  EXPECT_TRUE(s.prove(real)) << "the real client was kept out";
}

TEST(ServerRefusals, ControlChannel) {
  control::ControlLimits limits;
  limits.max_clients = 6;
  limits.max_pending = 2;
  limits.handshake_timeout = 300ms;
  limits.auth_timeout = 300ms;
  RunningApp app(limits);
  run_table({"control", app.port(), "/", true, 20 * 1024, [](WsClient& c) { return c.auth(kToken).has_value(); }, true});
}

TEST(ServerRefusals, GameBridge) {
  bridge::BridgeLimits limits;
  limits.max_clients = 6;
  limits.max_pending = 2;
  limits.handshake_timeout = 300ms;
  limits.hello_timeout = 300ms;
  RunningApp app({}, limits);
  run_table({"bridge", app.bridge_port(), "/", false, 5 * 1024,
             [](WsClient& c) {
               c.send({{"t", "hello"}, {"game", "real"}});
               return c.read_until([](const json& f) { return f.value("t", "") == "welcome"; }).has_value();
             },
             true});
}

TEST(ServerRefusals, OverlayFeed) {
  RunningApp app({}, {}, [](AppOptions& o) {
    o.overlay_limits.max_connections = 6;
    o.overlay_limits.max_pending = 2;
    o.overlay_limits.request_timeout = 300ms;
  });
  const uint16_t port = app.on_io([&] { return *app.app().services().overlay_port; });
  // A feed socket is a page of ours once upgraded; it proves itself by taking its hello.
  run_table({"overlay feed", port, "/feed", true, 5 * 1024,
             [](WsClient& c) { return c.read_until([](const json& f) { return f.value("t", "") == "hello"; }).has_value(); },
             false});
}

}  // namespace
}  // namespace tvx::live
