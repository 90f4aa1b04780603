#include "core/json_scan.h"

#include <cstring>
#include <string>

namespace tvx {
namespace {

using Byte = unsigned char;

bool is_digit(Byte c) { return c >= '0' && c <= '9'; }

void skip_space(const Byte*& p, const Byte* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

bool hex4(const Byte* p, const Byte* end, unsigned& value) {
  if (end - p < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    Byte c = p[i];
    unsigned digit;
    if (is_digit(c))
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * 16 + digit;
  }
  return true;
}

bool continuation(const Byte* p, const Byte* end, size_t n) {
  if (end - p < static_cast<std::ptrdiff_t>(n)) return false;
  for (size_t i = 0; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return false;
  return true;
}

// Length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80), 0 when it is not one:
// no overlong forms, no encoded surrogates, nothing above U+10FFFF.
size_t utf8_sequence(const Byte* p, const Byte* end) {
  Byte c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return continuation(p + 1, end, 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continuation(p + 1, end, 2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continuation(p + 1, end, 3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// `p` is on the opening quote; on success it is left just after the closing one.
bool scan_string(const Byte*& p, const Byte* end) {
  ++p;
  while (p < end) {
    Byte c = *p;
    if (c == '"') {
      ++p;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      if (++p >= end) return false;
      switch (*p) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++p;
          break;
        case 'u': {
          unsigned unit;
          if (!hex4(p + 1, end, unit)) return false;
          p += 5;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
          if (unit >= 0xD800 && unit <= 0xDBFF) {               // needs its low half next
            unsigned low;
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, low) ||
                low < 0xDC00 || low > 0xDFFF)
              return false;
            p += 6;
          }
          break;
        }
        default: return false;
      }
      continue;
    }
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return false;
}

// Numbers whose size a double cannot hold (or that come near its smallest) are left to the
// full parser, which refuses some of them, so that a text passes here only if it parses there.
bool scan_number(const Byte*& p, const Byte* end) {
  constexpr long kMaxMagnitude = 300;
  if (*p == '-') ++p;
  if (p >= end) return false;
  long int_digits = 0;
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    while (p < end && is_digit(*p)) {
      ++p;
      ++int_digits;
    }
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p >= end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) {
      if (exponent <= kMaxMagnitude) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  return int_digits + exponent <= kMaxMagnitude && exponent >= -kMaxMagnitude;
}

bool scan_word(const Byte*& p, const Byte* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
    return false;
  p += word.size();
  return true;
}

}  // namespace

JsonScan scan_json(std::string_view text, size_t max_depth) {
  JsonScan result;
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* const end = p + text.size();
  std::string open;  // the containers we are in, '{' or '['
  enum class Want { Value, ValueOrClose, KeyOrClose, Key, Next } want = Want::Value;
  auto fail = [] { return JsonScan{}; };

  while (true) {
    skip_space(p, end);
    if (want == Want::Next) {
      if (open.empty()) {
        if (p != end) return fail();
        result.well_formed = true;
        return result;
      }
      if (p >= end) return fail();
      const bool in_object = open.back() == '{';
      if (*p == ',') {
        ++p;
        want = in_object ? Want::Key : Want::Value;
      } else if (*p == (in_object ? '}' : ']')) {
        ++p;
        open.pop_back();
      } else {
        return fail();
      }
      continue;
    }
    if (p >= end) return fail();
    if (want == Want::KeyOrClose && *p == '}') {
      ++p;
      open.pop_back();
      want = Want::Next;
      continue;
    }
    if (want == Want::ValueOrClose && *p == ']') {
      ++p;
      open.pop_back();
      want = Want::Next;
      continue;
    }
    if (want == Want::KeyOrClose || want == Want::Key) {
      if (*p != '"') return fail();
      const Byte* name = p + 1;
      if (!scan_string(p, end)) return fail();
      if (open.size() == 1)
        result.top_keys.emplace_back(reinterpret_cast<const char*>(name), p - 1 - name);
      skip_space(p, end);
      if (p >= end || *p != ':') return fail();
      ++p;
      want = Want::Value;
      continue;
    }
    // A value.
    const Byte c = *p;
    if (c == '{' || c == '[') {
      if (open.size() >= max_depth) return fail();
      if (open.empty()) result.object = c == '{';
      open.push_back(static_cast<char>(c));
      ++p;
      want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
      continue;
    }
    bool ok;
    if (c == '"')
      ok = scan_string(p, end);
    else if (c == '-' || is_digit(c))
      ok = scan_number(p, end);
    else if (c == 't')
      ok = scan_word(p, end, "true");
    else if (c == 'f')
      ok = scan_word(p, end, "false");
    else if (c == 'n')
      ok = scan_word(p, end, "null");
    else
      ok = false;
    if (!ok) return fail();
    want = Want::Next;
  }
}

}  // namespace tvx
