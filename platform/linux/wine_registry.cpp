#include "platform/linux/wine_registry.h"

#include "platform/portable/utf16.h"

#include <cstdint>
#include <vector>

namespace tvx::platform::linux_detail {
namespace {

// A value's data, joined over continuation lines, is capped: an Uninstall entry's values are
// short, and a hostile or broken file must not grow one value without bound.
constexpr size_t kMaxValueText = 1 << 20;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-16 units (from escapes) and plain bytes, in order, as UTF-8; a lone surrogate becomes
// U+FFFD.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  void unit(uint32_t u) { pending_ += static_cast<char16_t>(u); }
  void byte(char c) {
    flush();
    out_ += c;
  }
  void flush() {
    out_ += utf16_to_utf8(pending_);
    pending_.clear();
  }

 private:
  std::string& out_;
  std::u16string pending_;
};

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_key(std::string_view k) {
  while (!k.empty() && k.front() == '\\') k.remove_prefix(1);
  while (!k.empty() && k.back() == '\\') k.remove_suffix(1);
  return k;
}

std::optional<std::vector<uint8_t>> hex_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string utf16le_text(const std::vector<uint8_t>& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return utf16_to_utf8(units);
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end == start) break;  // the empty string ends the list
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string hex_text(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<RegistryValue> typed_text(int type, std::string text) {
  if (type == 7) return RegistryValue{"REG_MULTI_SZ", nlohmann::json(split_nul(text))};
  // Text kinds end at their first NUL, as readers of REG_SZ do.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return RegistryValue{type == 2 ? "REG_EXPAND_SZ" : "REG_SZ",
                       nlohmann::json(std::move(text))};
}

std::optional<RegistryValue> parse_data(std::string_view data) {
  if (data.empty()) return std::nullopt;
  if (data.front() == '"') {
    auto s = read_wine_string(data, 1, '"');
    if (!s) return std::nullopt;
    return typed_text(1, std::move(s->text));
  }
  if (data.rfind("str(", 0) == 0) {
    size_t close = data.find("):\"");
    if (close == std::string_view::npos) return std::nullopt;
    int type = 0;
    for (char c : data.substr(4, close - 4)) {
      int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      type = type * 16 + d;
      if (type > 0xFFFF) return std::nullopt;
    }
    auto s = read_wine_string(data, close + 3, '"');
    if (!s) return std::nullopt;
    return typed_text(type, std::move(s->text));
  }
  if (data.rfind("dword:", 0) == 0) {
    auto digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
      int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return RegistryValue{"REG_DWORD", nlohmann::json(v)};
  }
  if (data.rfind("hex", 0) == 0) {
    int type = 3;  // REG_BINARY
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto head = data.substr(3, colon - 3);
    if (!head.empty()) {
      if (head.size() < 3 || head.front() != '(' || head.back() != ')') return std::nullopt;
      type = 0;
      for (char c : head.substr(1, head.size() - 2)) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        type = type * 16 + d;
        if (type > 0xFFFF) return std::nullopt;
      }
    }
    auto bytes = hex_bytes(data.substr(colon + 1));
    if (!bytes) return std::nullopt;
    if (type == 1 || type == 2 || type == 7) return typed_text(type, utf16le_text(*bytes));
    if ((type == 4 && bytes->size() == 4) || (type == 0xb && bytes->size() == 8)) {
      uint64_t v = 0;
      for (size_t i = bytes->size(); i-- > 0;) v = (v << 8) | (*bytes)[i];
      return RegistryValue{type == 4 ? "REG_DWORD" : "REG_QWORD", nlohmann::json(v)};
    }
    return RegistryValue{"REG_BINARY", nlohmann::json(hex_text(*bytes))};
  }
  return std::nullopt;
}

// One value line ("name"=data or @=data) into the values.
void take_value(std::string_view line, RegistryValues& values) {
  std::string name;
  size_t at = 0;
  if (line.front() == '@') {
    at = 1;
  } else {
    auto n = read_wine_string(line, 1, '"');
    if (!n) return;
    name = std::move(n->text);
    at = n->end;
  }
  if (at >= line.size() || line[at] != '=') return;
  if (auto v = parse_data(line.substr(at + 1))) values[name] = std::move(*v);
}

}  // namespace

std::optional<WineString> read_wine_string(std::string_view line, size_t start, char close) {
  WineString result;
  Utf16Sink sink(result.text);
  size_t i = start;
  while (i < line.size()) {
    char c = line[i];
    if (c == close) {
      sink.flush();
      result.end = i + 1;
      return result;
    }
    if (c != '\\') {
      sink.byte(c);
      ++i;
      continue;
    }
    if (++i >= line.size()) return std::nullopt;
    char e = line[i];
    if (e == 'x') {
      uint32_t u = 0;
      size_t n = 0;
      while (n < 4 && i + 1 < line.size() && hex_digit(line[i + 1]) >= 0) {
        u = u * 16 + static_cast<uint32_t>(hex_digit(line[++i]));
        ++n;
      }
      if (n == 0) return std::nullopt;
      sink.unit(u);
    } else if (e >= '0' && e <= '7') {
      uint32_t u = static_cast<uint32_t>(e - '0');
      for (int n = 1; n < 3 && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '7'; ++n)
        u = u * 8 + static_cast<uint32_t>(line[++i] - '0');
      sink.unit(u);
    } else {
      static constexpr std::string_view from = "abtnvfr";
      static constexpr std::string_view to = "\a\b\t\n\v\f\r";
      auto k = from.find(e);
      sink.byte(k == std::string_view::npos ? e : to[k]);
    }
    ++i;
  }
  return std::nullopt;
}

std::optional<RegistryValues> find_wine_key(std::string_view text, std::string_view key_path) {
  const std::string_view wanted = trim_key(key_path);
  std::optional<RegistryValues> found;
  std::string joined;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (found) break;  // the next key ends ours
      auto name = read_wine_string(line, 1, ']');
      if (name && iequals_ascii(trim_key(name->text), wanted)) found.emplace();
      continue;
    }
    if (!found || (line.front() != '"' && line.front() != '@')) continue;
    // Long hex data goes on over lines that end in a backslash.
    if (line.back() == '\\') {
      joined.assign(line.substr(0, line.size() - 1));
      while (pos < text.size() && joined.size() < kMaxValueText) {
        size_t e2 = text.find('\n', pos);
        if (e2 == std::string_view::npos) e2 = text.size();
        std::string_view next = text.substr(pos, e2 - pos);
        pos = e2 + 1;
        if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
        while (!next.empty() && (next.front() == ' ' || next.front() == '\t')) next.remove_prefix(1);
        bool more = !next.empty() && next.back() == '\\';
        joined.append(next.substr(0, more ? next.size() - 1 : next.size()));
        if (!more) break;
      }
      if (joined.size() < kMaxValueText) take_value(joined, *found);
      continue;
    }
    take_value(line, *found);
  }
  return found;
}

}  // namespace tvx::platform::linux_detail
