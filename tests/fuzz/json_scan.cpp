// The strict JSON check that lets server answers reach the pages unparsed, against the full
// parser: what it passes must parse, what the parser accepts (within the depth limit, without
// a byte-order mark) it must pass too, and the top-level names it reports are the object's.
// The parser takes a NUL byte for the end of its input and ignores what follows; the check,
// like the pages' JSON.parse, refuses such text, so texts with a NUL are left out of the
// second comparison, and so are texts with long numbers, which it leaves to the parser. The
// item count before parsing bounds the values of what is parsed.
#include "core/json_scan.h"

#include "core/json.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
// Long digit runs or exponents: numbers the check leaves to the parser on purpose.
bool huge_number(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}
// Values in a parsed tree: the root and every element and member below it.
size_t values_in(const tvx::json& v) {
  size_t n = 1;
  if (v.is_structured())
    for (const auto& child : v) n += values_in(child);
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = tvx::fuzz::as_text(data, size);
  const tvx::JsonScan scan = tvx::scan_json(text, 16);
  const bool depth_ok = tvx::json_depth_ok(text, 16);
  const tvx::json value = depth_ok ? tvx::json::parse(text, nullptr, false)
                                   : tvx::json(tvx::json::value_t::discarded);
  // The cheap count servers run before parsing: it agrees with the depth check, and a parsed
  // tree never holds more values than the items it counted, plus its root.
  tvx::JsonShape shape;
  FUZZ_CHECK(tvx::json_shape_within(text, 16, static_cast<size_t>(-1), &shape) == depth_ok);
  if (!value.is_discarded()) FUZZ_CHECK(values_in(value) <= shape.items + 1);
  if (scan.well_formed) {
    FUZZ_CHECK(depth_ok && !value.is_discarded());
    FUZZ_CHECK(scan.object == value.is_object());
    if (scan.object)
      for (std::string_view key : scan.top_keys)
        if (key.find('\\') == std::string_view::npos) FUZZ_CHECK(value.contains(std::string(key)));
  } else if (!value.is_discarded() && text.substr(0, 3) != "\xef\xbb\xbf" &&
             text.find('\0') == std::string_view::npos && !huge_number(text)) {
    FUZZ_CHECK(!"a text the parser accepts was refused");
  }
  return 0;
}
