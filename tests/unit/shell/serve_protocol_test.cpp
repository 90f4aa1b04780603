#include "host/shell/serve_protocol.h"

#include <gtest/gtest.h>

namespace tvx::serve {
namespace {

TEST(ServeAddress, OnlyLoopbackIsAccepted) {
  struct Case {
    const char* text;
    const char* host;  // nullptr = refused
    unsigned short port;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"127.0.0.1", "127.0.0.1", 0},
      {"localhost:9000", "127.0.0.1", 9000},
      {"127.1.2.3:1", "127.1.2.3", 1},
      {"[::1]:5000", "::1", 5000},
      {"", "127.0.0.1", 0},
      {"0.0.0.0:8080", nullptr, 0},
      {"192.168.1.10:8080", nullptr, 0},
      {"10.0.0.1:80", nullptr, 0},
      {"[::]:80", nullptr, 0},
      {"example.com:80", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},
      {"::1:80", nullptr, 0},
      {"[::1", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto got = parse_address(c.text);
    if (c.host) {
      // The message is evaluated only on failure, when the variant holds the error text; reading
      // that text from a good result would throw.
      ASSERT_TRUE(std::holds_alternative<Address>(got)) << c.text << ": " << std::get<std::string>(got);
      EXPECT_EQ(std::get<Address>(got).host, c.host) << c.text;
      EXPECT_EQ(std::get<Address>(got).port, c.port) << c.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
    }
  }
}

TEST(ServeAccess, TokenCookieAndOrigin) {
  const std::string token = "ab12";
  const std::string origin = "http://127.0.0.1:4000";
  const std::string_view other = "http://evil.example";
  const std::string_view own = origin;
  struct Case {
    RequestFacts facts;
    Access expected;
  };
  // A good token in the address of a page is traded for a cookie, while on a script or the socket
  // it simply allows the request. The Origin is a separate hurdle: a missing one passes, but
  // another host, another port (4001 instead of 4000) or "null" is refused even with the right
  // token or cookie. Cookie names and values are compared whole and by case, so xtvx_serve and
  // AB12 fail.
  const Case cases[] = {
      {{"/?token=ab12", "", std::nullopt, true, false}, Access::SetCookieAndRedirect},
      {{"/index.html?x=1&token=ab12", "", std::nullopt, true, false}, Access::SetCookieAndRedirect},
      {{"/core.js?token=ab12", "", std::nullopt, true, false}, Access::Allow},
      {{"/__tvx/ws?token=ab12", "", own, true, true}, Access::Allow},
      {{"/index.html", "a=b; tvx_serve=ab12", std::nullopt, true, false}, Access::Allow},
      {{"/index.html", "tvx_serve=ab12", own, true, false}, Access::Allow},
      {{"/__tvx/ws", "tvx_serve=ab12", own, true, true}, Access::Allow},
      {{"/index.html", "", std::nullopt, true, false}, Access::NoToken},
      {{"/?token=ab13", "", std::nullopt, true, false}, Access::NoToken},
      {{"/?token=ab1", "", std::nullopt, true, false}, Access::NoToken},
      {{"/?token=", "tvx_serve=", std::nullopt, true, false}, Access::NoToken},
      {{"/index.html", "tvx_serve=AB12", std::nullopt, true, false}, Access::NoToken},
      {{"/index.html", "xtvx_serve=ab12", std::nullopt, true, false}, Access::NoToken},
      {{"/__tvx/ws", "tvx_serve=ab12", other, true, true}, Access::BadOrigin},
      {{"/index.html", "tvx_serve=ab12", std::string_view("null"), true, false}, Access::BadOrigin},
      {{"/?token=ab12", "", std::string_view("http://127.0.0.1:4001"), true, false},
       Access::BadOrigin},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_access(c.facts, token, origin), c.expected)
        << c.facts.target << " cookie=" << c.facts.cookie;
  // No token configured: nothing gets in.
  EXPECT_EQ(check_access({"/?token=", "", std::nullopt, true, false}, "", origin), Access::NoToken);
}

TEST(ServeAccess, RedirectKeepsThePagesOwnQueryButNotTheToken) {
  EXPECT_EQ(start_page_location("/?token=ab"), "/index.html");
  EXPECT_EQ(start_page_location("/index.html?token=ab"), "/index.html");
  // The other parameters keep their order and their form, even x without a value.
  EXPECT_EQ(start_page_location("/?token=ab&hb=50&x"), "/index.html?hb=50&x");
  // Each token parameter goes, not just the first.
  EXPECT_EQ(start_page_location("/?a=1&token=ab&token=cd&b=2"), "/index.html?a=1&b=2");
  // The name is compared whole, so tokens stays.
  EXPECT_EQ(start_page_location("/?tokens=1&token=ab"), "/index.html?tokens=1");
}

TEST(ServeBridge, ScriptGoesBeforeThePagesOwnScripts) {
  // Classic scripts run in document order, so the bridge has to stand before mock.js to be there
  // when that one starts.
  EXPECT_EQ(inject_bridge("<head></head><body><script src=\"mock.js\"></script></body>"),
            "<head></head><body><script src=\"/__tvx/bridge.js\"></script>\n  "
            "<script src=\"mock.js\"></script></body>");
  // Without the mock.js tag the bridge goes in just before the end of the head.
  EXPECT_EQ(inject_bridge("<head><title>x</title></head><body></body>"),
            "<head><title>x</title><script src=\"/__tvx/bridge.js\"></script>\n  </head><body></body>");
}

TEST(ServeFrames, CallsAndMalformedFrames) {
  auto ok = parse_frame(R"({"id":7,"cmd":"app_version","args":{"a":1}})");
  ASSERT_TRUE(std::holds_alternative<Call>(ok));
  EXPECT_EQ(std::get<Call>(ok).id, 7);
  EXPECT_EQ(std::get<Call>(ok).cmd, "app_version");
  EXPECT_EQ(std::get<Call>(ok).args, json({{"a", 1}}));
  // The id may be a string as well as a number, and missing args become an empty object, so a
  // command needs no null check.
  auto no_args = parse_frame(R"({"id":"x","cmd":"c"})");
  ASSERT_TRUE(std::holds_alternative<Call>(no_args));
  EXPECT_EQ(std::get<Call>(no_args).args, json::object());

  // The id is the one the error reply must carry. It is null when the frame holds no usable one,
  // and an object does not count as usable.
  struct Bad {
    const char* text;
    json id;
  };
  const Bad bad[] = {
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {R"({"cmd":"x"})", nullptr},
      {R"({"id":{},"cmd":"x"})", nullptr},
      {R"({"id":3})", 3},
      {R"({"id":3,"cmd":5})", 3},
      {"", nullptr},
  };
  for (const auto& b : bad) {
    auto got = parse_frame(b.text);
    ASSERT_TRUE(std::holds_alternative<BadFrame>(got)) << b.text;
    EXPECT_EQ(std::get<BadFrame>(got).id, b.id) << b.text;
    // rfind with position 0 looks only at the start of the text, which makes it a prefix test.
    EXPECT_EQ(std::get<BadFrame>(got).error.rfind("bad request", 0), 0u) << b.text;
  }
}

TEST(ServeFrames, DepthAndSizeAreCheckedBeforeParsing) {
  // 200000 open brackets would take a recursive parser or destructor that deep into the stack, so
  // the frame must be refused by its depth alone.
  const std::string deep = R"({"id":1,"cmd":"c","args":{"x":)" + std::string(200000, '[') +
                           std::string(200000, ']') + "}}";
  auto got = parse_frame(deep);
  ASSERT_TRUE(std::holds_alternative<BadFrame>(got));
  EXPECT_EQ(std::get<BadFrame>(got).error, "bad request: nested too deeply");
  // The largest real call (a 3 MiB avatar as an array of byte values) still fits.
  std::string avatar = R"({"id":1,"cmd":"tvx_upload","args":{"path":"/tvx/account/avatar","mime":"image/png","bytes":[)";
  // 255 is the longest byte value. With its comma it takes four characters, so 3145728 entries
  // make 12582911 characters, one short of 12 MiB, and kMaxFrameBytes has to leave room for that
  // and the text around it.
  for (size_t i = 0; i < 3u * 1024 * 1024; ++i) avatar += i ? ",255" : "255";
  avatar += "]}}";
  auto upload = parse_frame(avatar);
  ASSERT_TRUE(std::holds_alternative<Call>(upload));
  EXPECT_EQ(std::get<Call>(upload).args["bytes"].size(), 3u * 1024 * 1024);
  // Blanks alone are no valid JSON either; the error text shows that the size was what stopped the
  // frame.
  auto too_large = parse_frame(std::string(kMaxFrameBytes + 1, ' '));
  ASSERT_TRUE(std::holds_alternative<BadFrame>(too_large));
  EXPECT_EQ(std::get<BadFrame>(too_large).error, "bad request: too large");
}

TEST(ServeFrames, RepliesKeepTheKeyOrderTheCommandBuilt) {
  json value = json::object();
  // These keys are not in alphabetical order, so an object type that sorts its keys would fail the
  // comparison.
  for (const char* key : {"installed", "version", "dir", "exe", "running"}) value[key] = key;
  std::string frame = encode_reply(9, Outcome::ok(value));
  // Compared as text, because the order of the keys is the point here.
  EXPECT_EQ(frame, R"({"id":9,"ok":true,"value":{"installed":"installed","version":"version","dir":"dir","exe":"exe","running":"running"}})");
}

TEST(ServeFrames, RepliesAndEvents) {
  EXPECT_EQ(json::parse(encode_reply(1, Outcome::ok("1.1.0"))),
            json({{"id", 1}, {"ok", true}, {"value", "1.1.0"}}));
  EXPECT_EQ(json::parse(encode_reply("a", Outcome::fail("ลิงก์นี้เปิดไม่ได้"))),
            json({{"id", "a"}, {"ok", false}, {"error", "ลิงก์นี้เปิดไม่ได้"}}));
  EXPECT_EQ(json::parse(encode_event("tvx://dl", {{"done", 1}, {"total", 2}})),
            json({{"event", "tvx://dl"}, {"payload", {{"done", 1}, {"total", 2}}}}));
  // Invalid UTF-8 from a command never breaks the frame.
  EXPECT_TRUE(json::accept(encode_reply(2, Outcome::fail("bad \xff byte"))));
}

}  // namespace
}  // namespace tvx::serve
