#include "core/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    size_t max;
    bool ok;
  } cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[1,{"b":2}]})", 3, true},
      {R"({"a":[1,{"b":2}]})", 2, false},
      {R"(["[[[[[[", "{{{{"])", 1, true},        // brackets inside strings do not count
      {R"(["\"[[[[", "\\", [[]]])", 3, true},     // escaped quotes and backslashes
      {R"(["\"[[[[", "\\", [[]]])", 2, false},
      {"[][][][][]", 1, true},                      // siblings do not add up
      {"]]]]][", 1, true},                          // stray closers never go below zero
      {std::string(65, '[') + std::string(65, ']'), kMaxJsonDepth, false},
      {std::string(64, '[') + std::string(64, ']'), kMaxJsonDepth, true},
      {std::string(200000, '['), kMaxJsonDepth, false},  // unclosed: refused all the same
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_ok(c.text, c.max), c.ok) << c.text.substr(0, 40);
}

TEST(JsonDepth, AnUnterminatedStringHidesWhatFollows) {
  // The parser refuses such text anyway; the check only must not read past it.
  EXPECT_TRUE(json_depth_ok(R"(["abc[[[[[[[[)", 1));
}

static_assert(json_depth_ok("[[1]]", 2) && !json_depth_ok("[[1]]", 1), "usable at compile time");

}  // namespace
}  // namespace tvx
