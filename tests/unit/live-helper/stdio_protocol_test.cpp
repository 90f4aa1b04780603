/*
 * Checks the helper's side of the line protocol with tables: token and key replies are parsed on
 * the way in, key requests and the ready line are formatted on the way out. Both directions rest
 * on one line holding one message with fields split by bars. Key jobs are checked by a separate
 * function that returns the problem text, or nothing when the job is acceptable.
 */
#include <gtest/gtest.h>

#include "live-helper/stdio/key_requests.h"
#include "live-helper/stdio/line_protocol.h"

namespace tvx::live::stdio {
namespace {

TEST(LineProtocol, TokenLines) {
  const std::string hex64(64, 'f');
  struct Case {
    std::string line;
    bool ok;
  };
  // Exactly 64 hex digits pass, with or without a line ending: 63, 65 or a letter g fail, and so
  // does a lower-case prefix.
  const Case cases[] = {
      {"TOKEN|" + hex64, true},          {"TOKEN|" + hex64 + "\r\n", true},
      {"TOKEN|" + hex64.substr(1), false}, {"TOKEN|" + hex64 + "0", false},
      {"TOKEN|" + std::string(64, 'g'), false}, {"token|" + hex64, false},
      {"", false},                       {"KEYOK|a1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_line(c.line).has_value(), c.ok) << c.line;
}

TEST(LineProtocol, KeyReplies) {
  struct Case {
    std::string line;
    bool parsed;
    bool ok;
    std::string id, reason;
  };
  // The reason is everything after the second bar, so "a|b" survives whole, and a missing reason
  // is empty, not an error. An id of 41 characters is refused.
  const Case cases[] = {
      {"KEYOK|k1", true, true, "k1", ""},
      {"KEYERR|k2|bad vk", true, false, "k2", "bad vk"},
      {"KEYERR|k3|a|b", true, false, "k3", "a|b"},
      {"KEYERR|k4", true, false, "k4", ""},
      {"KEYOK|", false, false, "", ""},
      {"KEYOK|bad id!", false, false, "", ""},
      {"KEYOK|" + std::string(41, 'a'), false, false, "", ""},
      {"READY|{}", false, false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_key_reply(c.line);
    ASSERT_EQ(r.has_value(), c.parsed) << c.line;
    if (!r) continue;
    EXPECT_EQ(r->ok, c.ok) << c.line;
    EXPECT_EQ(r->id, c.id) << c.line;
    EXPECT_EQ(r->reason, c.reason) << c.line;
  }
}

TEST(LineProtocol, OutputLinesStayOneLine) {
  EXPECT_EQ(key_request_line("a1", 40, 30, "17+65,13"), "KEY|a1|40|30|17+65,13");
  // The line break inside the JSON becomes a blank, because a raw one would end the message early.
  EXPECT_EQ(ready_line("{\"a\":\n1}"), "READY|{\"a\": 1}");
  EXPECT_EQ(single_line("a\r\nb"), "a  b");
}

TEST(KeyJobs, ChecksMirrorTheLaunchersRules) {
  struct Case {
    KeyJob job;
    std::optional<std::string> problem;
  };
  // Mind the brace depth: an empty list is "bad key list", but a list holding one empty combo is
  // "bad combo". Key codes 0 and 255 are both out of range.
  const Case cases[] = {
      {{{{17, 65}}}, std::nullopt},
      {{{}}, "bad key list"},
      {{std::vector<std::vector<int>>(65, {13})}, "bad key list"},
      {{{{1, 2, 3, 4, 5, 6, 7}}}, "bad combo"},
      {{{{}}}, "bad combo"},
      {{{{0}}}, "bad vk"},
      {{{{255}}}, "bad vk"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_job_problem(c.job), c.problem);
  EXPECT_EQ(keys_field({{{17, 65}, {13}}}), "17+65,13");
}

}  // namespace
}  // namespace tvx::live::stdio
