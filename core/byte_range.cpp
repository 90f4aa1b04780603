#include "core/byte_range.h"

#include <algorithm>

namespace tvx {

std::optional<uint64_t> decimal_number(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

namespace {
constexpr std::string_view kUnit = "bytes=";
const auto number = decimal_number;
}  // namespace

RangeVerdict parse_range(std::string_view header, uint64_t size, ByteRange* out) {
  if (header.substr(0, kUnit.size()) != kUnit) return RangeVerdict::Whole;
  std::string_view range = header.substr(kUnit.size());
  if (range.find(',') != std::string_view::npos) return RangeVerdict::Whole;
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return RangeVerdict::Whole;
  auto a = range.substr(0, dash), b = range.substr(dash + 1);
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return RangeVerdict::Whole;
    if (*n == 0 || size == 0) return RangeVerdict::Unsatisfiable;
    *out = {size - std::min(*n, size), size - 1};
    return RangeVerdict::Partial;
  }
  auto first = number(a);
  if (!first) return RangeVerdict::Whole;
  std::optional<uint64_t> last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(b);
  if (!last || *last < *first) return RangeVerdict::Whole;
  if (*first >= size) return RangeVerdict::Unsatisfiable;
  *out = {*first, std::min(*last, size - 1)};
  return RangeVerdict::Partial;
}

bool single_range_header(std::string_view header) {
  // A size no real file reaches: whatever parse_range reads as a range is one.
  ByteRange ignored;
  return parse_range(header, UINT64_MAX, &ignored) != RangeVerdict::Whole;
}

std::string content_range(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

std::optional<ContentRange> parse_content_range(std::string_view header) {
  constexpr std::string_view kPrefix = "bytes ";
  if (header.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  header.remove_prefix(kPrefix.size());
  const auto dash = header.find('-'), slash = header.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = number(header.substr(0, dash)), last = number(header.substr(dash + 1, slash - dash - 1)),
       size = number(header.substr(slash + 1));
  if (!first || !last || !size || *last < *first || *last >= *size) return std::nullopt;
  return ContentRange{{*first, *last}, *size};
}

std::optional<uint64_t> unsatisfied_size(std::string_view header) {
  constexpr std::string_view kPrefix = "bytes */";
  if (header.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return number(header.substr(kPrefix.size()));
}

}  // namespace tvx
