// Key patterns from the pages ("{1}{ctrl+a}") and the helper's "KEY|" request fields.
#include "core/key_patterns.h"

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live;

namespace {

// A combo holds at least one key, and the byte values 0 and 255 are never valid codes.
void check_combo(const KeyCombo& combo) {
  FUZZ_CHECK(!combo.empty() && combo.size() <= kMaxComboKeys);
  for (uint8_t code : combo) FUZZ_CHECK(code >= 1 && code <= 254);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  auto pattern = parse_key_pattern(text);
  if (auto* keys = std::get_if<PatternKeys>(&pattern)) {
    FUZZ_CHECK(text.size() <= kMaxPatternBytes);
    FUZZ_CHECK(!keys->combos.empty());
    // Known combos and unknown tokens share one limit, so a pattern cannot get past it by filling
    // up with unknown names.
    FUZZ_CHECK(keys->combos.size() + keys->unknown.size() <= kMaxPatternTokens);
    for (const auto& combo : keys->combos) check_combo(combo);
  } else {
    // The result is either keys or an error; std::get would throw on anything else. An error must
    // carry a text.
    FUZZ_CHECK(!std::get<PatternError>(pattern).text.empty());
  }
  alias_token(text);

  // A request can also come back as neither type below, and then nothing is checked.
  auto request = parse_key_request(text);
  if (auto* req = std::get_if<KeyRequest>(&request)) {
    FUZZ_CHECK(!req->id.empty() && req->id.size() <= 40);
    // '|' separates the request's fields, so an id containing one would have been split in the
    // wrong place.
    FUZZ_CHECK(req->id.find('|') == std::string::npos);
    FUZZ_CHECK(!req->combos.empty() && req->combos.size() <= kMaxCombos);
    for (const auto& combo : req->combos) check_combo(combo);
  } else if (auto* bad = std::get_if<KeyRequestError>(&request)) {
    FUZZ_CHECK(!bad->id.empty() && !bad->reason.empty());
  }
  return 0;
}
