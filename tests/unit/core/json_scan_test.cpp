#include "core/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/outcome.h"

namespace tvx {
namespace {

struct ScanCase {
  std::string text;
  bool well_formed;
};

// Every text the scanner passes must be one that a strict parser accepts; what it refuses is
// left to the full parser, so it may be strict, but it must never let a broken text through.
TEST(JsonScan, AcceptsOnlyWellFormedText) {
  const std::vector<ScanCase> cases = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
      {" \t\r\n[ ] ", true},
      {"{}", true},
      {R"("text")", true},
      {"-0.5e+10", true},
      {"0", true},
      {R"("\u00e9\ud83d\ude00 \" \\ \/ \b\f\n\r\t")", true},
      {"\"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\"", true},  // Thai
      {"\"\xf0\x9f\x8e\x81\"", true},  // an emoji as raw UTF-8
      {"", false},
      {"   ", false},
      {"{", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[-]", false},
      {"[tru]", false},
      {"[nulll]", false},
      {"{} {}", false},
      {"\"a\tb\"", false},               // a raw control character
      {R"("\x")", false},                // an unknown escape
      {R"("\u12")", false},              // a short escape
      {R"("\ud800")", false},            // a high half alone
      {R"("\ud800\u0041")", false},      // a high half with no low half
      {R"("\udc00")", false},            // a low half alone
      {"\"\xc0\xaf\"", false},           // overlong
      {"\"\xed\xa0\x80\"", false},       // an encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false},   // above U+10FFFF
      {"\"\xe0\xb8\"", false},           // cut short
      {"\"\x80\"", false},               // a stray continuation byte
      {"\xef\xbb\xbf{}", false},         // a byte-order mark (the pages' parser refuses it)
      {"\"abc", false},
      {"[1] x", false},
      {"[1e299, -1e-300, 123.456e-7]", true},
      {"[1e400]", false},               // beyond a double: left to the full parser
      {"[" + std::string(400, '7') + "]", false},
      {"[1e-400]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonScan scan = scan_json(c.text);
    EXPECT_EQ(scan.well_formed, c.well_formed);
    if (scan.well_formed) {
      EXPECT_FALSE(json::parse(c.text, nullptr, false).is_discarded());
    }
  }
}

TEST(JsonScan, DepthAndTopLevelMembers) {
  std::string deep(64, '[');
  deep += std::string(64, ']');
  EXPECT_TRUE(scan_json(deep).well_formed);
  EXPECT_FALSE(scan_json("[" + deep + "]").well_formed);
  EXPECT_TRUE(scan_json("[[1]]", 2).well_formed);
  EXPECT_FALSE(scan_json("[[[1]]]", 2).well_formed);

  JsonScan scan = scan_json(R"({"success":true,"account":{"session":"inner"},"s\u0065ssion":1})");
  ASSERT_TRUE(scan.well_formed);
  EXPECT_TRUE(scan.object);
  EXPECT_EQ(scan.top_keys, (std::vector<std::string_view>{"success", "account", "s\\u0065ssion"}));
  EXPECT_FALSE(scan_json("[1]").object);
}

TEST(Outcome, TextOutcomeKeepsTheTextAndParsesOnDemand) {
  Outcome out = Outcome::ok_text(R"({"z":1,"a":2})");
  ASSERT_TRUE(out.is_ok());
  ASSERT_NE(out.text(), nullptr);
  EXPECT_EQ(*out.text(), R"({"z":1,"a":2})");
  EXPECT_EQ(out.value().dump(), R"({"z":1,"a":2})");  // the server's order, not sorted
  EXPECT_EQ(Outcome::ok(json{{"a", 1}}).text(), nullptr);
}

}  // namespace
}  // namespace tvx
