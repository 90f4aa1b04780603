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
constexpr bool json_depth_ok(std::string_view text, size_t max_depth = kMaxJsonDepth);

// The size of JSON text's tree, counted without building it: its deepest nesting and its
// items (every array and object, and every comma between elements or members, so an array of
// n values counts n). A frame of millions of tiny values costs far more as a parsed value than
// as text; a server counts them first and refuses the frame before it becomes a value.
struct JsonShape {
  size_t depth = 0;
  size_t items = 0;
};

// Stops counting (and answers false) at the first level past `max_depth` or item past
// `max_items`. Linear, no allocation, any input.
constexpr bool json_shape_within(std::string_view text, size_t max_depth, size_t max_items,
                                 JsonShape* shape = nullptr) {
  JsonShape seen;
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  bool ok = true;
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
        ++seen.items;
        if (++depth > seen.depth) seen.depth = depth;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',': ++seen.items; break;
      default: break;
    }
    if (seen.depth > max_depth || seen.items > max_items) {
      ok = false;
      break;
    }
  }
  if (shape) *shape = seen;
  return ok;
}

constexpr bool json_depth_ok(std::string_view text, size_t max_depth) {
  return json_shape_within(text, max_depth, static_cast<size_t>(-1));
}

}  // namespace tvx
