#pragma once
// UTF-8 inside, UTF-16 at the Windows calls: the one conversion both ways. Plain code, so the
// rules are tested on every platform.
#include <string>
#include <string_view>

namespace tvx::platform {

// Invalid UTF-8 (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF,
// cut sequences) becomes U+FFFD, one per maximal invalid sequence.
std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Appends one code point (up to U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tvx::platform
