// The loopback server piece against a small protocol: a socket proves itself with
// "hello secret", then every text comes back as "echo:" + text; depth and item refusals come
// back as "refused:deep" / "refused:items".
#include "net/loopback/loopback_server.h"
#include "net/loopback/large_messages.h"
#include "net/loopback/loopback_rules.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <thread>

#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/ws_client.h"

namespace tvx::loopback {
namespace {

using namespace std::chrono_literals;
namespace http = boost::beast::http;
using tvx::live::test::http_get;
using tvx::live::test::closed_after;
using tvx::live::test::http_raw;
using tvx::live::test::WsClient;

class Echo final : public Protocol {
 public:
  void on_text(Socket& socket, std::string_view text) override {
    if (!socket.trusted()) {
      if (text == "hello secret") {
        socket.trust();
        return socket.send(json("welcome").dump());
      }
      return socket.close();
    }
    if (text == "flood") {
      const auto frame = std::make_shared<const std::string>(json(std::string(16 * 1024, 'f')).dump());
      for (int i = 0; i < 4000 && !socket.closed(); ++i) socket.send(frame);
      return;
    }
    socket.send(json("echo:" + std::string(text)).dump());
  }
  void on_refused(Socket& socket, Refusal why) override {
    socket.send(json(why == Refusal::TooDeep ? "refused:deep" : "refused:items").dump());
  }
};

Limits small_limits() {
  Limits l;
  l.max_sockets = 4;
  l.max_pending = 2;
  l.request_timeout = 300ms;
  l.greeting_timeout = 300ms;
  l.max_frame_pending = 1024;
  l.max_frame = 4096;
  l.max_depth = 8;
  l.max_items = 50;
  l.max_queue_frames = 64;
  l.max_queue_bytes = 256 * 1024;
  return l;
}

// The piece on its own thread, with the suite's protocol at "/ws" and a page at "/page".
class Running {
 public:
  explicit Running(Limits limits = small_limits()) {
    Hooks hooks;
    hooks.origin_allowed = [](std::optional<std::string_view> origin) { return !origin || loopback_origin(*origin); };
    hooks.route = [](const Request& req) {
      if (req.target() == "/page") {
        Response res{http::status::ok, req.version()};
        res.body() = "page";
        res.prepare_payload();
        return Route::respond(std::move(res));
      }
      if (req.target() == "/ws") return Route::upgrade(std::make_shared<Echo>());
      return Route::respond(refusal(http::status::not_found, "not found", req.version()));
    };
    server_ = std::make_unique<Server>(io_.get_executor(), limits, std::move(hooks));
    port_ = server_->listen(0, true).value_or(0);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Running() {
    on_io([this] {
      server_->stop();
      return 0;
    });
    work_.reset();
    thread_.join();
  }
  template <typename Fn>
  auto on_io(Fn fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }
  uint16_t port() const { return port_; }
  Server& server() { return *server_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::unique_ptr<WsClient> connect(uint16_t port, std::optional<std::string> origin = std::nullopt, int rcvbuf = 0) {
  return std::make_unique<WsClient>(port, origin, rcvbuf, "/ws");
}

std::unique_ptr<WsClient> trusted(uint16_t port, int rcvbuf = 0) {
  auto c = connect(port, std::nullopt, rcvbuf);
  c->send_text("hello secret");
  if (!c->read_until([](const json& f) { return f == "welcome"; })) throw std::runtime_error("not welcomed");
  return c;
}

// The suite's protocol answers JSON strings, so WsClient reads them as JSON.
std::string quoted(const std::string& s) { return json(s).dump(); }

TEST(LoopbackPlaces, WhoGetsAPlaceTable) {
  Limits lim;
  lim.max_sockets = 8;
  lim.max_pending = 3;
  struct Case {
    std::size_t open, pending;
    Arrival expected;
  } cases[] = {
      {0, 0, Arrival::Take},
      {5, 2, Arrival::Take},
      {5, 3, Arrival::TakeOldestPendingPlace},  // the pending pool is full
      {8, 1, Arrival::TakeOldestPendingPlace},  // the cap is reached while one proved nothing
      {8, 0, Arrival::Refuse},                  // every place is trusted
      {9, 0, Arrival::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(arrival(lim, c.open, c.pending), c.expected) << c.open << " open, " << c.pending << " pending";
  Limits odd;
  odd.max_sockets = 0;
  odd.max_pending = 10;
  const Limits n = normalised(odd);
  EXPECT_EQ(n.max_sockets, 1u);
  EXPECT_EQ(n.max_pending, 1u);
}

// Places are given in the order asked, only while the bytes held fit the budget (or nothing is
// held), and room comes back as places shrink or go.
TEST(LargeMessageBudget, PlacesInOrderWithinTheBytes) {
  auto budget = LargeMessageBudget::make(10);
  std::vector<std::shared_ptr<LargeMessageBudget::Place>> got(4);
  auto ask = [&](int i, std::size_t bytes) { budget->ask(bytes, [&got, i](auto place) { got[i] = std::move(place); }); };
  ask(0, 6);
  ask(1, 6);  // 12 > 10: waits
  ask(2, 1);  // would fit, but waits behind the earlier ask
  EXPECT_TRUE(got[0] && !got[1] && !got[2]);
  EXPECT_EQ(budget->counts().waiting, 2u);
  got[0]->shrink_to(3);  // the message is whole: 3 bytes
  EXPECT_TRUE(got[1] && got[2]);
  EXPECT_EQ(budget->counts().held_bytes, 10u);
  EXPECT_EQ(budget->counts().peak_in_flight, 3u);
  got[0].reset();
  got[1].reset();
  got[2].reset();
  EXPECT_EQ(budget->counts().held_bytes, 0u);
  EXPECT_EQ(budget->counts().in_flight, 0u);
  ask(3, 50);  // larger than the whole budget: taken when nothing else is held
  EXPECT_TRUE(got[3]);
}

TEST(LoopbackServer, RefusalsTable) {
  Running r;
  const uint16_t port = r.port();
  struct Case {
    const char* name;
    std::function<bool()> refused;  // true when the server refused as it should
  };
  const std::vector<Case> cases = {
      {"foreign Origin", [&] {
         try {
           connect(port, std::string("https://evil.example"));
           return false;
         } catch (const std::runtime_error&) {
           return true;
         }
       }},
      {"Host of another site", [&] { return http_get(port, "/page", "evil.example").status == 421; }},
      {"unknown path", [&] { return http_get(port, "/nope").status == 404; }},
      {"plain GET of the socket", [&] { return http_get(port, "/ws").status == 426; }},
      {"wrong proof", [&] {
         auto c = connect(port);
         c->send_text("hello wrong");
         return c->closed_by_server();
       }},
      {"no request within the deadline", [&] { return closed_after(port, ""); }},
      {"half a request within the deadline",
       [&] { return closed_after(port, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n"); }},
      {"no greeting within the deadline", [&] { return connect(port)->closed_by_server(); }},
      {"frame over the pending cap", [&] {
         auto c = connect(port);
         c->send_text(std::string(2000, 'x'));
         return c->closed_by_server();
       }},
      {"frame over the cap once trusted", [&] {
         auto c = trusted(port);
         c->send_text(quoted(std::string(3000, 'y')));  // within: answered
         if (!c->read_until([](const json& f) { return f.is_string() && f.get<std::string>().rfind("echo:", 0) == 0; }))
           return false;
         c->send_text(std::string(5000, 'x'));
         return c->closed_by_server();
       }},
      {"nesting past the depth", [&] {
         auto c = trusted(port);
         c->send_text(std::string(9, '[') + std::string(9, ']'));
         auto f = c->read();
         c->send_text(std::string(8, '[') + std::string(8, ']'));
         auto g = c->read();
         return f && *f == "refused:deep" && g && g->get<std::string>().rfind("echo:", 0) == 0;
       }},
      {"items past the bound", [&] {
         auto c = trusted(port);
         std::string many = "[0";
         for (int i = 0; i < 50; ++i) many += ",0";  // 1 array + 50 commas
         many += "]";
         c->send_text(many);
         auto f = c->read();
         std::string within = "[0";
         for (int i = 0; i < 49; ++i) within += ",0";
         c->send_text(within + "]");
         auto g = c->read();
         return f && *f == "refused:items" && g && g->get<std::string>().rfind("echo:", 0) == 0;
       }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.refused()) << c.name;
}

TEST(LoopbackServer, ReaderThatFallsBehindIsDropped) {
  Running r;
  auto slow = trusted(r.port(), 4096);
  auto fast = trusted(r.port());
  slow->send_text("flood");  // answered with 64 MB it never reads
  const auto deadline = std::chrono::steady_clock::now() + 10s;  // bounds a hang only
  while (r.on_io([&] { return r.server().dropped_slow_readers(); }) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
  }
  fast->send_text(quoted("still"));
  EXPECT_TRUE(fast->read_until([](const json& f) { return f == "echo:\"still\""; }));
  EXPECT_EQ(r.on_io([&] { return r.server().websockets(); }), 1u);
}

// The pool of sockets that proved nothing: a newcomer drops the oldest of them; trusted
// sockets are never dropped for one and a newcomer always gets in while any is pending.
TEST(LoopbackServer, PendingPoolGivesWayAndTrustedSocketsAlwaysGetIn) {
  Running r;  // 4 places, 2 of them for pending sockets
  auto a = trusted(r.port());
  auto b = trusted(r.port());
  std::vector<std::unique_ptr<WsClient>> strangers;
  for (int i = 0; i < 10; ++i) strangers.push_back(connect(r.port()));
  EXPECT_GE(r.on_io([&] { return r.server().evicted_pending(); }), 8u);
  EXPECT_LE(r.on_io([&] { return r.server().pending(); }), 2u);
  EXPECT_TRUE(strangers.front()->closed_by_server()) << "the oldest stranger kept its place";
  auto c = trusted(r.port());  // a third real client still gets in
  a->send_text(quoted("a"));
  EXPECT_TRUE(a->read_until([](const json& f) { return f == "echo:\"a\""; }));
  auto d = trusted(r.port());
  // Now every place is trusted: the next socket is refused before its upgrade.
  EXPECT_THROW(connect(r.port()), std::runtime_error);
  EXPECT_EQ(r.on_io([&] { return r.server().connections(); }), 4u);
}

TEST(LoopbackServer, PagesAreServedAndKeepAliveConnectionsReused) {
  Running r;
  auto page = http_get(r.port(), "/page");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "page");
  const std::string two = "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /page HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(http_raw(r.port(), two).status, 200);
}

}  // namespace
}  // namespace tvx::loopback
