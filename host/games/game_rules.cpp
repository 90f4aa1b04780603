/*
 * Decides, without touching disk or network, which names, folders, tokens and versions the game
 * manager accepts and how raw registry values become usable paths. Text checks that must see whole
 * characters go through one tolerant UTF-8 decoder, which trimming, control-character detection
 * and file name clean-up share. Name and folder checks trim first and judge the trimmed text, so
 * code that uses an accepted name must trim it too. The remaining helpers pick a disk, recognise
 * Windows programs and add up the space needed per volume. No state is kept between calls.
 */
#include "host/games/game_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "core/utf8_path.h"

namespace tvx::games {
namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes decode as U+FFFD of length 1.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  // The caller guarantees i < s.size(); later bytes are bounds-checked by cont before byte reads
  // them.
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  // Lead bytes C0 and C1 are left out because they could only encode ASCII in an overlong form.
  // Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (b >= 0xC2 && b < 0xE0 && cont(1)) {
    *len = 2;
    return (static_cast<char32_t>(b & 0x1F) << 6) | byte(1);
  }
  if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
    char32_t c = (static_cast<char32_t>(b & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Rejects overlong forms and surrogates. E0 80 80 would decode to 0, so it falls through to
    // the end and counts as one invalid byte; decoding resumes at the next byte.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      *len = 3;
      return c;
    }
  }
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
    char32_t c = (static_cast<char32_t>(b & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      *len = 4;
      return c;
    }
  }
  *len = 1;
  return 0xFFFD;
}

bool is_unicode_ws(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Writes one "_" per decoded character, not per byte: a two-byte letter yields a single "_", while
// each invalid byte yields its own. The output is therefore plain ASCII and never longer than the
// input.
template <typename Keep>
std::string sanitise(std::string_view s, Keep keep) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t c = decode_at(s, i, &len);
    out += c < 0x80 && keep(static_cast<char>(c)) ? static_cast<char>(c) : '_';
    i += len;
  }
  return out;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An optional sign followed by decimal digits that fits a signed 32-bit integer.
bool is_int32(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    // The sign matters only at the edge: "-2147483648" fits, "+2147483648" does not.
    bool negative = t.front() == '-';
    t.remove_prefix(1);
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    int64_t v = 0;
    for (char c : t) {
      v = v * 10 + (c - '0');
      // Leaving as soon as the limit is passed keeps v far below the int64 range, however many
      // digits follow.
      if (v > 2147483648LL) return false;
    }
    return negative ? v <= 2147483648LL : v <= 2147483647LL;
  }
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int64_t v = 0;
  for (char c : t) {
    v = v * 10 + (c - '0');
    if (v > 2147483647LL) return false;
  }
  return true;
}

}  // namespace

std::string trim_ws(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = 1;
    if (!is_unicode_ws(decode_at(s, start, &len))) break;
    start += len;
  }
  // Scans forward because UTF-8 is decoded from lead bytes. end moves only past non-space
  // characters, so inner spaces survive and trailing ones are cut; blank input leaves end == start
  // and gives an empty string.
  size_t end = start;  // one past the last non-space character
  for (size_t i = start; i < s.size();) {
    size_t len = 1;
    char32_t c = decode_at(s, i, &len);
    i += len;
    if (!is_unicode_ws(c)) end = i;
  }
  return std::string(s.substr(start, end - start));
}

// Tests decoded characters, not bytes: bytes 80 to 9F are also ordinary continuation bytes, as in
// C3 80, and a byte test would refuse valid letters.
bool has_control_char(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t c = decode_at(s, i, &len);
    if (is_control(c)) return true;
    i += len;
  }
  return false;
}

bool check_game_name(std::string_view product_name) {
  std::string t = trim_ws(product_name);
  // The limit counts UTF-8 bytes, not characters: Thai letters take three bytes each, so 26 of
  // them (78 bytes) fit and 27 do not.
  if (t.empty() || t.size() > 80) return false;
  if (t == ".") return false;  // would name the games folder itself
  // Refuses two dots anywhere, so "A..B" fails as well as "..".
  if (t.find("..") != std::string::npos) return false;
  if (t.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
  return !has_control_char(t);
}

std::string clean_path_value(std::string_view value) {
  std::string t = trim_ws(value);
  if (!t.empty() && t.front() == '"') {
    size_t close = t.find('"', 1);
    return close == std::string::npos ? t.substr(1) : t.substr(1, close - 1);
  }
  size_t comma = t.rfind(',');
  // Only a number after the last comma is cut: C:\G\g.exe,0 loses ",0", but a folder named
  // C:\Games\A,B stays whole.
  if (comma != std::string::npos && is_int32(trim_ws(std::string_view(t).substr(comma + 1))))
    return trim_ws(std::string_view(t).substr(0, comma));
  return t;
}

std::optional<std::string> resolve_games_folder(const std::optional<std::string>& folder,
                                                const std::string& default_folder) {
  if (!folder) return default_folder;
  std::string t = trim_ws(*folder);
  if (t.empty()) return default_folder;
  // Absolute as this system reads paths ("/…" here, "C:\…" on Windows; a bare "C:" is not).
  bool absolute = utf8_path(t).is_absolute();
  // The length limit is in bytes, with 199 the longest accepted. A leading double backslash, which
  // starts a network path, is refused too. Refusal gives nullopt, distinct from the default used
  // for blank input, so the caller can report a bad folder.
  if (!absolute || t.size() >= 200 || t.find('"') != std::string::npos ||
      t.find("..") != std::string::npos || (t.size() > 1 && t.rfind("\\\\", 0) == 0) ||
      has_control_char(t))
    return std::nullopt;
  return t;
}

std::string install_folder(const std::optional<std::string>& present_dir,
                           const std::string& games_folder, std::string_view product_name) {
  // A present folder wins over the chosen games folder, which keeps an update where the game
  // already is. The fallback joins the name as one path component and so relies on check_game_name
  // having passed.
  if (present_dir && present_dir->find('"') == std::string::npos && !present_dir->empty() &&
      utf8_path(*present_dir).is_absolute())
    return *present_dir;
  return path_utf8(utf8_path(games_folder) / utf8_path(trim_ws(product_name)));
}

bool check_launch_token(std::string_view token) {
  if (token.empty() || token.size() > 4096) return false;
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return ascii_alnum(c) || c == '-' || c == '_' || c == '.'; });
}

std::string installer_file_name(std::string_view game_id, std::string_view version) {
  // Neither part can keep a path separator: id "my game" with version "1.2/3" gives
  // "my_game-1.2_3-setup.exe".
  return sanitise(game_id, [](char c) { return ascii_alnum(c) || c == '-'; }) + "-" +
         sanitise(version, [](char c) { return ascii_alnum(c) || c == '.'; }) + "-setup.exe";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_launcher_name(std::string_view product_name) { return ascii_lower(product_name) == "torvex"; }

std::string strip_leading_v(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return std::string(version);
}

bool is_outdated(const std::optional<std::string>& installed,
                 const std::optional<std::string>& remote) {
  if (!installed || !remote) return false;
  // Compares text for equality, not order: any difference counts as outdated, even a higher
  // installed version. Installed "v1.4.0" matches remote "1.4.0".
  return strip_leading_v(*installed) != *remote;
}

std::optional<size_t> pick_disk(std::string_view folder, const std::vector<std::string>& mounts) {
  // Mount points name whole folders: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
  std::string f = ascii_lower(folder);
  if (f.empty() || f.back() != '/') f += '/';
  std::optional<size_t> best;
  size_t best_len = 0;
  for (size_t i = 0; i < mounts.size(); ++i) {
    std::string m = ascii_lower(mounts[i]);
    // An empty mount point must be skipped before back() is called on it.
    if (m.empty()) continue;
    if (m.back() != '/') m += '/';
    if (f.rfind(m, 0) != 0) continue;
    // The >= lets a later mount of equal length replace an earlier one.
    if (!best || m.size() >= best_len) {
      best = i;
      best_len = m.size();
    }
  }
  return best;
}

std::string join_exe(std::string_view dir, std::string_view exe) {
  // The system's own rules: its separator, and an absolute name (a drive or a root on
  // Windows) in place of the folder.
  return path_utf8(utf8_path(dir) / utf8_path(exe));
}

bool has_exe_suffix(std::string_view path) {
  std::string l = ascii_lower(path);
  return l.size() >= 4 && l.compare(l.size() - 4, 4, ".exe") == 0;
}

bool looks_like_windows_program(std::string_view head) {
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t at = 0;
  // Reads the PE header's offset as a little-endian number, highest byte first: bytes 80 00 00 00
  // give 0x80. The head passed in must reach past that offset by four bytes, or the answer is
  // false.
  for (int i = 3; i >= 0; --i) at = (at << 8) | static_cast<unsigned char>(head[0x3C + i]);
  if (at < 0x40 || at > head.size() - 4) return false;
  // The explicit length keeps the two zero bytes in the comparison.
  return head.substr(at, 4) == std::string_view("PE\0\0", 4);
}

bool names_windows_program(std::string_view url) {
  return has_exe_suffix(url.substr(0, url.find_first_of("?#")));
}

std::optional<SpaceNeed> space_shortfall(const std::vector<SpaceNeed>& needs) {
  for (size_t i = 0; i < needs.size(); ++i) {
    SpaceNeed total = needs[i];
    // Clears the copied need because the inner loop adds entry i again; where and free stay those
    // of this entry.
    total.need = 0;
    bool seen_before = false;
    for (size_t j = 0; j < needs.size(); ++j) {
      if (needs[j].volume != total.volume) continue;
      if (j < i) seen_before = true;
      total.need += needs[j].need;
    }
    // Each volume is judged once, at its first entry. Two needs of 3 GB on one volume with 5 GB
    // free add up to 6 GB and are returned, although each alone would fit.
    if (!seen_before && total.need > total.free) return total;
  }
  return std::nullopt;
}

std::string size_text(uint64_t bytes) {
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // Steps up by thousands: 1,234,567,890 bytes is 1234567.89 KB, then 1234.57 MB, then 1.23 GB,
  // printed as "1.2 GB". One decimal appears only below 10 and above KB; anything under 1 KB, even
  // zero, prints as "1 KB".
  while (value >= 1000.0 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char out[32];
  if (value < 10.0 && unit > 0)
    std::snprintf(out, sizeof out, "%.1f %s", value, units[unit]);
  else
    std::snprintf(out, sizeof out, "%.0f %s", value < 1.0 ? 1.0 : value, units[unit]);
  return out;
}

}  // namespace tvx::games
