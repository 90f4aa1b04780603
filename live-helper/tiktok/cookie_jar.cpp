/*
 * Parses Set-Cookie values and keeps the resulting pairs in insertion order, ready to be joined
 * into one Cookie header. absorb runs each value through parse_set_cookie and takes an empty
 * result as a request to remove that name. The jar's methods share one mutex, and absorb holds it
 * for its whole batch, so a concurrent header() sees either none or all of an answer's changes.
 */
#include "live-helper/tiktok/cookie_jar.h"

#include <algorithm>
#include <cctype>

namespace tvx::live::tiktok {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 6265 token characters for names; cookie-octets (plus a surrounding quote pair) for values.
bool name_char(unsigned char c) {
  return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}
bool value_char(unsigned char c) { return c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\'; }

// The second argument must already be lower case; only the first is folded.
bool lower_equals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  return true;
}

// Whether the attributes after the pair ask for the cookie to be removed (Max-Age=0 or less).
bool expires_now(std::string_view attrs) {
  while (!attrs.empty()) {
    auto semi = attrs.find(';');
    std::string_view a = trim(attrs.substr(0, semi));
    attrs = semi == std::string_view::npos ? std::string_view() : attrs.substr(semi + 1);
    auto eq = a.find('=');
    if (eq == std::string_view::npos || !lower_equals(trim(a.substr(0, eq)), "max-age")) continue;
    std::string_view v = trim(a.substr(eq + 1));
    // Only a leading minus or exactly "0" counts: "-1" and "0" remove the cookie, "3600" does not.
    // Other attributes are passed over.
    if (!v.empty() && (v[0] == '-' || v == "0")) return true;
  }
  return false;
}

}  // namespace

bool parse_set_cookie(std::string_view header, std::string* name, std::string* value) {
  auto semi = header.find(';');
  std::string_view pair = header.substr(0, semi);
  // Splits at the first equals sign, so "a=b=c" gives the name a and the value "b=c".
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view n = trim(pair.substr(0, eq));
  std::string_view v = trim(pair.substr(eq + 1));
  // The surrounding quotes must go before the character check, because value_char refuses a quote.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (n.empty() || n.size() > kMaxCookieName || v.size() > kMaxCookieValue) return false;
  if (!std::all_of(n.begin(), n.end(), [](char c) { return name_char(static_cast<unsigned char>(c)); })) return false;
  if (!std::all_of(v.begin(), v.end(), [](char c) { return value_char(static_cast<unsigned char>(c)); })) return false;
  name->assign(n);
  // The outputs are written only after all checks, so a false return leaves them untouched. An
  // expired cookie still returns true, with an empty value that absorb treats as removal.
  value->assign(semi == std::string_view::npos || !expires_now(header.substr(semi + 1)) ? v : std::string_view());
  return true;
}

void CookieJar::absorb(const std::vector<std::string>& set_cookies) {
  std::lock_guard lock(mu_);
  for (const auto& h : set_cookies) {
    std::string name, value;
    if (!parse_set_cookie(h, &name, &value)) continue;
    // Names are matched with case taken into account.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const auto& c) { return c.first == name; });
    if (value.empty()) {
      if (it != cookies_.end()) cookies_.erase(it);
      continue;
    }
    // Adds up the header length without the entry being replaced. Each kept pair costs 3 extra for
    // "=" and "; ", and the new one costs 1 for "=". With a=1 held and b=2 arriving, that is 5 + 3
    // = 8, the length of "a=1; b=2".
    size_t total = 0;
    for (const auto& [n, v] : cookies_)
      if (it == cookies_.end() || n != name) total += n.size() + v.size() + 3;
    // A replacement that would not fit is skipped, and the old value stays.
    if (total + name.size() + value.size() + 1 > kMaxCookieHeader) continue;
    if (it != cookies_.end()) {
      it->second = std::move(value);
    } else if (cookies_.size() < kMaxCookies) {
      cookies_.emplace_back(std::move(name), std::move(value));
    }
  }
}

std::string CookieJar::header() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& [n, v] : cookies_) {
    if (!out.empty()) out += "; ";
    out += n;
    out += '=';
    out += v;
  }
  return out;
}

void CookieJar::clear() {
  std::lock_guard lock(mu_);
  cookies_.clear();
}

size_t CookieJar::size() const {
  std::lock_guard lock(mu_);
  return cookies_.size();
}

}  // namespace tvx::live::tiktok
