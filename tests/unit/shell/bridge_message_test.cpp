#include "host/shell/bridge_message.h"

#include <gtest/gtest.h>

#include "host/shell/serve_protocol.h"

namespace tvx::bridge {
namespace {

TEST(BridgeMessage, CallsWindowOperationsAndRefusals) {
  struct Case {
    std::string text;
    const char* call;  // the command's name; nullptr when not a call
    const char* op;    // the window operation; nullptr when not one
  };
  const std::string deep = "c{\"n\":\"x\",\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  const Case cases[] = {
      {R"(c{"n":"games_list","a":{"page":2}})", "games_list", nullptr},
      {R"(c{"n":"app_version"})", "app_version", nullptr},
      {"wminimize", nullptr, "minimize"},
      {"wtoggleMaximize", nullptr, "toggleMaximize"},
      {"", nullptr, nullptr},
      {"x{}", nullptr, nullptr},
      {"c", nullptr, nullptr},
      {"cnot json", nullptr, nullptr},
      {R"(c["n"])", nullptr, nullptr},
      {R"(c{"a":{}})", nullptr, nullptr},
      {R"(c{"n":5})", nullptr, nullptr},
      {deep, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto got = parse_message(c.text);
    if (c.call) {
      ASSERT_TRUE(std::holds_alternative<Call>(got)) << c.text;
      EXPECT_EQ(std::get<Call>(got).name, c.call);
    } else if (c.op) {
      ASSERT_TRUE(std::holds_alternative<WindowOp>(got)) << c.text;
      EXPECT_EQ(std::get<WindowOp>(got).op, c.op);
    } else {
      EXPECT_TRUE(std::holds_alternative<Bad>(got)) << c.text.substr(0, 40);
    }
  }
  // A call without arguments gets an empty object; given ones arrive whole.
  EXPECT_EQ(std::get<Call>(parse_message(R"(c{"n":"a"})")).args, json::object());
  EXPECT_EQ(std::get<Call>(parse_message(R"(c{"n":"a","a":{"k":[1,"ไทย"]}})")).args,
            json({{"k", {1, "ไทย"}}}));
  // Longer than a frame may be: refused before it is parsed.
  std::string huge = R"(c{"n":"a","a":")" + std::string(serve::kMaxFrameBytes, 'x') + "\"}";
  EXPECT_TRUE(std::holds_alternative<Bad>(parse_message(huge)));
}

TEST(BridgeMessage, RepliesCarryTheResultOrTheTextAsGiven) {
  EXPECT_EQ(encode_reply(Outcome::ok(json{{"a", 1}})), R"(o{"a":1})");
  EXPECT_EQ(encode_reply(Outcome::ok(nullptr)), "onull");
  EXPECT_EQ(encode_reply(Outcome::fail("ติดตั้งไม่สำเร็จ: disk full")), "eติดตั้งไม่สำเร็จ: disk full");
  // Non-ASCII results are escaped, so the reply is also a valid script literal.
  EXPECT_EQ(encode_reply(Outcome::ok(json("ไ\u2028"))), "o\"\\u0e44\\u2028\"");
}

}  // namespace
}  // namespace tvx::bridge
