// Content-Range headers as the audio proxy reads them from sound hosts, and which Range headers
// it may pass on before it knows the size.
#include <gtest/gtest.h>

#include "core/byte_range.h"

namespace tvx {
namespace {

TEST(ByteRange, ContentRangeOfAPartialAnswer) {
  struct Case {
    const char* header;
    bool ok;
    uint64_t first, last, size;
  } cases[] = {
      {"bytes 0-99/1000", true, 0, 99, 1000},
      {"bytes 900-999/1000", true, 900, 999, 1000},
      {"bytes 5-5/6", true, 5, 5, 6},
      {"bytes 0-999/1000", true, 0, 999, 1000},
      {"bytes 0-1000/1000", false, 0, 0, 0},  // ends past the size
      {"bytes 10-9/1000", false, 0, 0, 0},
      {"bytes 0-99/*", false, 0, 0, 0},       // unknown size: no place to seek to
      {"bytes */1000", false, 0, 0, 0},
      {"bytes=0-99/1000", false, 0, 0, 0},
      {"bytes 0-99", false, 0, 0, 0},
      {"bytes -5-9/10", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto got = parse_content_range(c.header);
    ASSERT_EQ(got.has_value(), c.ok) << c.header;
    if (!c.ok) continue;
    EXPECT_EQ(got->range.first, c.first) << c.header;
    EXPECT_EQ(got->range.last, c.last) << c.header;
    EXPECT_EQ(got->size, c.size) << c.header;
    EXPECT_EQ(content_range(got->range, got->size), c.header);
  }
  EXPECT_EQ(unsatisfied_size("bytes */1000"), 1000u);
  EXPECT_EQ(unsatisfied_size("bytes 0-1/1000"), std::nullopt);
}

TEST(ByteRange, OnlyOneRangeIsPassedOn) {
  struct Case {
    const char* header;
    bool single;
  } cases[] = {{"bytes=0-", true},     {"bytes=100-199", true}, {"bytes=-500", true},   {"bytes=0-1,5-6", false},
               {"bytes=5-1", false},   {"items=0-1", false},    {"bytes=x-", false},    {"", false},
               {"bytes=-", false},     {"bytes=1-2\r\nX: y", false}};
  for (const auto& c : cases) EXPECT_EQ(single_range_header(c.header), c.single) << c.header;
}

}  // namespace
}  // namespace tvx
