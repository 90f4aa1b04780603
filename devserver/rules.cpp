#include "devserver/rules.h"

#include <sodium.h>

#include "devserver/util.h"

namespace tvx::dev::rules {
namespace {

bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool name_char(char c) { return alnum(c) || c == '_' || c == '.'; }
bool roblox_char(char c) { return alnum(c) || c == '_'; }
bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool token_char(char c) { return alnum(c) || c == '-' || c == '_' || c == '.'; }
bool unreserved(char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool username(std::string_view s) { return s.size() >= 3 && s.size() <= 24 && all_of(s, name_char); }

bool email(std::string_view s) {
  if (s.size() > 254) return false;
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  auto domain = s.substr(at + 1);
  for (char c : s)
    if (space(c)) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  // "one or more, a dot, one or more" after the at sign: some dot with text on both sides.
  for (size_t i = 1; i + 1 < domain.size(); ++i)
    if (domain[i] == '.') return true;
  return false;
}

bool password(std::string_view s) {
  size_t n = utf8_length(s);
  return n >= 8 && n <= 128 && s.size() <= 512;
}

std::optional<std::string> tiktok(std::string_view raw) {
  std::string s = trim(raw);
  size_t i = 0;
  while (i < s.size() && s[i] == '@') ++i;
  s = trim(s.substr(i));
  if (s.size() < 2 || s.size() > 24 || !all_of(s, name_char)) return std::nullopt;
  return s;
}

bool roblox(std::string_view s) { return s.size() >= 3 && s.size() <= 20 && all_of(s, roblox_char); }

bool hwid(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool game_id(std::string_view s) { return s.size() >= 2 && s.size() <= 64 && all_of(s, id_char); }

bool product_name(std::string_view raw) {
  std::string s = trim(raw);
  // "." would name the games folder itself.
  if (s.empty() || s == "." || s.size() > 80 || s.find("..") != std::string::npos) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  // C1 control characters U+0080..U+009F are encoded as C2 80..C2 9F.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return false;
  return s == raw;
}

bool exe_name(std::string_view s) { return product_name(s) && s.size() <= 64; }

bool version(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  if (!((s[0] >= '0' && s[0] <= '9') || s[0] == 'v')) return false;
  for (char c : s)
    if (!(alnum(c) || c == '.' || c == '+' || c == '-')) return false;
  return true;
}

bool launch_token(std::string_view s) {
  return !s.empty() && s.size() <= 4096 && all_of(s, token_char);
}

bool reset_code(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool pkce_text(std::string_view s) {
  return s.size() >= 43 && s.size() <= 128 && all_of(s, unreserved);
}

bool pkce_s256(std::string_view verifier, std::string_view challenge) {
  if (!pkce_text(verifier) || challenge.size() != 43) return false;
  std::string expect = base64url(sha256(verifier));
  return expect.size() == challenge.size() &&
         sodium_memcmp(expect.data(), challenge.data(), expect.size()) == 0;
}

}  // namespace tvx::dev::rules
