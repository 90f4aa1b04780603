#pragma once
// Reading Wine's registry files (system.reg, user.reg) as text, without Wine: the Uninstall
// entries a Windows installer writes inside a prefix are found there. Linux only; not part of
// the platform API.
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace tvx::platform::linux_detail {

// The values of one key of a registry file's text, or nothing when the file has no such key.
// Key paths are relative to the file's root ("Software\\Microsoft\\...", backslashes as
// separators) and compared without regard to ASCII case, as Windows does. Values come in the
// registry layer's own model: REG_SZ / REG_EXPAND_SZ as text, REG_MULTI_SZ as a list,
// REG_DWORD / REG_QWORD as numbers, everything else as REG_BINARY hex digits. A value line that
// cannot be read is skipped; a cut-off file yields what it holds up to the cut.
std::optional<RegistryValues> find_wine_key(std::string_view file_text, std::string_view key_path);

// One quoted string of the file format (escapes \\ \" \n \t \0, \xHHHH for UTF-16 units, octal),
// starting after its opening quote; the text in UTF-8 and where the closing quote was, or
// nothing when the string does not end on the line.
struct WineString {
  std::string text;
  size_t end = 0;  // index just past the closing quote (or ']' for key names)
};
std::optional<WineString> read_wine_string(std::string_view line, size_t start, char close);

}  // namespace tvx::platform::linux_detail
