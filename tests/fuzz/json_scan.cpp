// The strict JSON check that lets server answers reach the pages unparsed, against the full
// parser: what it passes must parse, what the parser accepts (within the depth limit, without
// a byte-order mark) it must pass too, and the top-level names it reports are the object's.
// The parser takes a NUL byte for the end of its input and ignores what follows; the check,
// like the pages' JSON.parse, refuses such text, so texts with a NUL are left out of the
// second comparison, and so are texts with long numbers, which it leaves to the parser.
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = tvx::fuzz::as_text(data, size);
  const tvx::JsonScan scan = tvx::scan_json(text, 16);
  const bool depth_ok = tvx::json_depth_ok(text, 16);
  const tvx::json value = depth_ok ? tvx::json::parse(text, nullptr, false)
                                   : tvx::json(tvx::json::value_t::discarded);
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
