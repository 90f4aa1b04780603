#include "platform/portable/windows_rules.h"

#include "platform/portable/utf16.h"

namespace tvx::platform {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // they stand before the closing quote
  return out + "\"";
}

std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args) {
  if (program.find('"') != std::string_view::npos) return std::nullopt;
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& a : args) line += " " + quote_windows_argument(a);
  return line;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  // The program: up to the next quote when it starts with one, else up to white space.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  out.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A quote right after a closing quote inside a quoted run is a literal quote.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

std::string normalize_key_path(std::string_view key_path) {
  std::string out;
  size_t start = 0;
  while (start <= key_path.size()) {
    size_t end = key_path.find('\\', start);
    if (end == std::string_view::npos) end = key_path.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out.append(key_path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::string machine_guid_text(std::u16string_view data, bool multi_string) {
  while (!data.empty() && data.back() == u'\0') data.remove_suffix(1);
  std::u16string value(data);
  if (!multi_string) {
    value = value.substr(0, value.find(u'\0'));
  } else {
    for (auto& c : value)
      if (c == u'\0') c = u'\n';
  }
  std::string text = utf16_to_utf8(value);
  const char* space = " \t\r\n\v\f";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> windows_shortcut_folders(const ShortcutBases& b) {
  const std::string programs = "\\Microsoft\\Windows\\Start Menu\\Programs";
  std::vector<std::string> out;
  if (b.desktop && !b.desktop->empty()) out.push_back(*b.desktop);
  if (b.public_folder && !b.public_folder->empty()) out.push_back(*b.public_folder + "\\Desktop");
  if (b.app_data && !b.app_data->empty()) out.push_back(*b.app_data + programs);
  if (b.program_data && !b.program_data->empty()) out.push_back(*b.program_data + programs);
  return out;
}

std::string windows_shortcut_name(std::string_view product) { return std::string(product) + ".lnk"; }

}  // namespace tvx::platform
