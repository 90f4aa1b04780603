#pragma once
// A strict check of JSON text without building a value: lets a server answer go to the pages as
// the very text the server sent (its members in their order, nothing parsed or printed again)
// when nothing in it needs the launcher's attention.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json_depth.h"

namespace tvx {

struct JsonScan {
  // One JSON value (RFC 8259) with optional white space around it: valid UTF-8, no lone
  // surrogate escapes, no byte-order mark, nested at most `max_depth` levels, and no number
  // near the limits of a double (those are left to the full parser).
  bool well_formed = false;
  bool object = false;  // the top level is an object
  // The top-level object's member names as written between their quotes (escapes undecoded).
  std::vector<std::string_view> top_keys;
};

// Linear, no recursion; text it cannot vouch for is simply not `well_formed` (a caller then
// takes the full parser's path). Text it passes is accepted by every JSON parser.
JsonScan scan_json(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace tvx
