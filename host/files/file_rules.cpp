#include "host/files/file_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/portable/utf16.h"

namespace tvx::files {
namespace {

// Decodes one UTF-8 sequence at `i`; false for anything malformed (overlong, surrogates,
// beyond U+10FFFF, cut short).
bool next_code_point(std::string_view s, size_t& i, uint32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra;
  uint32_t min;
  if (b < 0x80) { cp = b; i += 1; return true; }
  if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; min = 0x80; }
  else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; min = 0x800; }
  else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; min = 0x10000; }
  else return false;
  // i + extra is the index of the sequence's last byte, so a character cut off by the end of the
  // text fails here before any read past it.
  if (i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  // min catches overlong forms: C0 AF decodes to 0x2F, a slash, but two-byte sequences must reach
  // 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}


bool is_space(uint32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string_view final_component(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string clean_name(std::string_view name) {
  // Work on code points; a malformed byte counts as U+FFFD so it never splits a character.
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < name.size();) {
    uint32_t cp;
    if (!next_code_point(name, i, cp)) {
      cp = 0xFFFD;
      ++i;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) cp = '_';
    switch (cp) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        cp = '_';
        break;
      default:
        break;
    }
    cps.push_back(cp);
  }
  size_t b = 0, e = cps.size();
  while (b < e && is_space(cps[b])) ++b;
  while (e > b && is_space(cps[e - 1])) --e;
  while (b < e && cps[b] == '.') ++b;
  while (e > b && cps[e - 1] == '.') --e;
  if (e - b > 120) e = b + 120;
  std::string out;
  for (size_t k = b; k < e; ++k) platform::append_utf8(out, cps[k]);
  return out.empty() ? "image" : out;
}

bool accepted_picture_url(std::string_view url, std::string_view media_origin) {
  // Trailing slashes go first so that an origin written with or without one gives the same prefix;
  // an empty or non-https origin accepts no link.
  std::string prefix = std::string(media_origin);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (prefix.rfind("https://", 0) != 0) return false;
  prefix += "/kx-media/gallery/";
  // A link equal to the prefix is refused as well, since at least one character has to name the
  // picture.
  if (url.size() <= prefix.size() || url.size() > 600 || url.substr(0, prefix.size()) != prefix) return false;
  if (url.find("..") != std::string_view::npos) return false;
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\' || c == '@' || c == '#') return false;
  }
  // Encoded dots or slashes would let the server resolve a different path.
  for (size_t i = 0; i + 2 < url.size(); ++i) {
    if (url[i] != '%') continue;
    std::string code{url[i + 1], url[i + 2]};
    for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (code == "2E" || code == "2F" || code == "5C") return false;
  }
  return true;
}

std::string download_stem(std::string_view name) {
  auto file = final_component(name);
  auto dot = file.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  // The name's other path components stay in the stem (cleaned), as the page sent them.
  std::string_view head = name.substr(0, name.size() - file.size());
  // "a/b.jpg" gives "a/b", which clean_name makes "a_b"; ".png" has nothing before its dot and no
  // head, so it gives "image".
  std::string whole = std::string(head) + std::string(stem);
  if (whole.empty()) return "image";
  return clean_name(whole);
}

std::string download_extension(std::string_view url) {
  auto q = url.find('?');
  // Without a query q is npos and substr keeps the whole link; "x.PNG?w=2" is reduced to "x.PNG"
  // and ends as "png".
  auto path = url.substr(0, q);
  auto file = final_component(path);
  auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return "jpg";
  std::string ext(file.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpeg" || ext == "webp" || ext == "png" || ext == "jpg" || ext == "gif") return ext;
  return "jpg";
}

std::string numbered_name(const std::string& stem, const std::string& ext, int n) {
  if (n <= 1) return stem + "." + ext;
  return stem + " (" + std::to_string(n) + ")." + ext;
}

std::string page_download_name(std::string_view suggested, int n) {
  auto file = final_component(suggested);
  const bool visible = std::any_of(file.begin(), file.end(), [](char c) {
    return c != '.' && !std::isspace(static_cast<unsigned char>(c));
  });
  const std::string name = visible ? clean_name(file) : "download";
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  const bool plain_ext = !ext.empty() && ext.size() <= 10 &&
                         std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  const std::string stem = limit_bytes(plain_ext ? name.substr(0, dot) : name, kMaxNameBytes);
  if (plain_ext) return numbered_name(stem, ext, n);
  return n <= 1 ? stem : stem + " (" + std::to_string(n) + ")";
}

std::string clean_backup_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= 80) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.')
      out += c;
  }
  return out.empty() ? "TORVEX-backup.json" : out;
}

std::string limit_bytes(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] exists because the text is longer than max_bytes. While it is a continuation byte
  // the cut would split a character: with three-byte characters and a limit of 200, end moves from
  // 200 to 198, keeping 66 of them.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    if (!next_code_point(text, i, cp)) return false;
  }
  return true;
}

}  // namespace tvx::files
