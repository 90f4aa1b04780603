#pragma once
// HTTP byte ranges ("Range: bytes=a-b"), one range at a time, as the servers and the audio
// proxy answer them. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// A whole decimal number as HTTP writes them (digits only, at most 19), or nothing.
std::optional<uint64_t> decimal_number(std::string_view digits);

// A byte range of a file of `size` bytes, both ends inclusive.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};
enum class RangeVerdict { Whole, Partial, Unsatisfiable };

// Reads a Range header ("bytes=a-b", "bytes=a-", "bytes=-n"); one range only (several ranges
// are answered whole, as a server may). An absent or malformed header means the whole file.
RangeVerdict parse_range(std::string_view header, uint64_t size, ByteRange* out);

// Whether `header` is one range parse_range would read for some size: such a header may be
// passed on to a server whose size is not known yet.
bool single_range_header(std::string_view header);

// "bytes a-b/size", the Content-Range of a partial answer.
std::string content_range(const ByteRange& r, uint64_t size);

// A Content-Range header of a partial answer ("bytes a-b/size"): the range and the whole
// size, or nothing when it is not one (an unknown size "*" included).
struct ContentRange {
  ByteRange range;
  uint64_t size = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view header);

// The whole size of a refusal's Content-Range ("bytes */size"), or nothing.
std::optional<uint64_t> unsatisfied_size(std::string_view header);

}  // namespace tvx
