#pragma once
// What the Windows layer computes without calling Windows: command lines, registry key paths,
// shortcut names and the machine id's text. Plain code, tested on every platform.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform {

// One argument written so that CommandLineToArgvW (and the C runtime's parser) gives it back
// unchanged: as it is when it holds no space, tab, line feed, vertical tab or double quote and
// is not empty; otherwise in double quotes, with each quote escaped by a backslash and the
// backslashes before a quote or before the closing quote doubled.
std::string quote_windows_argument(std::string_view arg);

// The whole command line for CreateProcessW: the program in double quotes (the first word is
// read up to the next quote, without escapes), then each argument quoted as above. Nothing
// when the program itself holds a double quote (no Windows path can).
std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args);

// The reading side of the same rules: what CommandLineToArgvW gives for a command line.
std::vector<std::string> split_windows_command_line(std::string_view line);

// A registry key path with backslash separators, empty components dropped ("\\a\\\\b\\" is
// "a\\b"): the form the registry functions take. Empty means the hive itself.
std::string normalize_key_path(std::string_view key_path);

// The text of a machine id value: trailing NUL characters dropped, the NULs between the
// strings of a multi-string turned into line feeds, surrounding white space trimmed.
std::string machine_guid_text(std::u16string_view data, bool multi_string);

// The shortcut folders of a Windows user in their order, each only when its base is known:
// the Desktop known folder, PUBLIC\Desktop, APPDATA's and ProgramData's Start menu programs.
struct ShortcutBases {
  std::optional<std::string> desktop, public_folder, app_data, program_data;
};
std::vector<std::string> windows_shortcut_folders(const ShortcutBases& bases);

// A program's shortcut file on Windows: the product name followed by ".lnk".
std::string windows_shortcut_name(std::string_view product);

}  // namespace tvx::platform
