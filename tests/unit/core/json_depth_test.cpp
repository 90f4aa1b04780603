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

// Items: every array and object and every comma between elements or members, counted outside
// strings; the count stops at the first item past the bound.
TEST(JsonShape, ItemsAndDepthTable) {
  struct Case {
    std::string text;
    size_t items;  // counted without a bound
    size_t depth;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"7", 0, 0},
      {"[]", 1, 1},
      {"[1,2,3]", 3, 1},
      {R"({"a":1,"b":[2,3]})", 4, 2},
      {R"(["a,b,[c]", "\\"])", 2, 1},          // commas and brackets in strings are text
      {R"(["\",[",1])", 2, 1},                   // an escaped quote does not end the string
      {"[[],[],[]]", 6, 2},
      {"[0" + std::string(2, ',') + "]", 3, 1},  // malformed text is counted all the same
  };
  for (const auto& c : cases) {
    JsonShape shape;
    EXPECT_TRUE(json_shape_within(c.text, 64, static_cast<size_t>(-1), &shape)) << c.text;
    EXPECT_EQ(shape.items, c.items) << c.text;
    EXPECT_EQ(shape.depth, c.depth) << c.text;
    EXPECT_TRUE(json_shape_within(c.text, 64, c.items)) << c.text;  // the bound is inclusive
    if (c.items > 0) {
      EXPECT_FALSE(json_shape_within(c.text, 64, c.items - 1)) << c.text;
    }
    if (c.depth > 0) {
      EXPECT_FALSE(json_shape_within(c.text, c.depth - 1, static_cast<size_t>(-1))) << c.text;
    }
  }
  // Sixteen million values stop the count at the bound, not at the end of the text.
  const std::string many = "[" + std::string(32u << 20, ',') + "]";
  JsonShape seen;
  EXPECT_FALSE(json_shape_within(many, 64, 200000, &seen));
  EXPECT_EQ(seen.items, 200001u);
}

static_assert(json_depth_ok("[[1]]", 2) && !json_depth_ok("[[1]]", 1), "usable at compile time");
static_assert(json_shape_within("[1,2]", 1, 2) && !json_shape_within("[1,2]", 1, 1), "usable at compile time");

}  // namespace
}  // namespace tvx
