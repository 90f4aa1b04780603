#pragma once
// Nesting depth of JSON text, checked before it is parsed. Parsing is iterative, but copying,
// dumping and destroying a parsed value recurse once per level: text from outside that nests
// deeper than anything real is refused before it becomes a value. Header-only, so every
// program that takes JSON from outside (the launcher, its helper, the development server)
// uses this one check.
#include <cstddef>
#include <string_view>

namespace tvx {

// Deeper than any real call, answer or stored document (presets nest a handful of levels).
inline constexpr size_t kMaxJsonDepth = 64;

// True when no array or object in `text` is nested more than `max_depth` levels deep
// (a top-level object or array is level 1). Only brackets outside strings count; the text is
// not otherwise checked, that is the parser's job. Linear, no allocation, any input.
constexpr bool json_depth_ok(std::string_view text, size_t max_depth = kMaxJsonDepth) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace tvx
