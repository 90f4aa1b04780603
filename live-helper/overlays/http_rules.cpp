#include "live-helper/overlays/http_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tvx::live::overlays {
namespace {

constexpr std::size_t kMaxFilterNames = 32;
constexpr std::size_t kMaxFilterName = 40;

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

bool plain_name(std::string_view part) {
  if (part.empty() || part.size() > 100 || part.front() == '.') return false;
  return std::all_of(part.begin(), part.end(), name_char);
}

std::string_view path_of(std::string_view target) {
  // A missing mark gives npos, the largest value, so min picks whichever comes first, or the whole
  // target when there is neither.
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

void split_names(std::string_view list, std::set<std::string, std::less<>>& out) {
  // The cap counts names in the set, so duplicates and rejected names do not use it up.
  while (!list.empty() && out.size() < kMaxFilterNames) {
    const auto comma = list.find(',');
    auto name = list.substr(0, comma);
    if (!name.empty() && name.size() <= kMaxFilterName &&
        std::all_of(name.begin(), name.end(), name_char))
      out.emplace(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// A query value with its %XX escapes undone ("like%2Cgift" is what a page's
// encodeURIComponent makes of "like,gift"); a broken escape is kept as it is, and its '%'
// then fails the name check.
std::string percent_decoded(std::string_view value) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie inside the value before they are read. Decoding is done once: "%252C"
    // becomes "%2C", not a comma.
    if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
      out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> page_file(std::string_view target) {
  auto path = path_of(target);
  if (path.size() < 2 || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  const auto slash = path.find('/');
  if (slash != std::string_view::npos) {
    // Only the first slash splits the path. In "/a/b/c" the second part is "b/c", which fails
    // because a slash is not a name character; "/fonts/" fails on its empty second part.
    if (!plain_name(path.substr(0, slash)) || !plain_name(path.substr(slash + 1))) return std::nullopt;
  } else if (!plain_name(path)) {
    return std::nullopt;
  }
  return std::string(path);
}

std::string_view content_type(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The last dot counts, so "app.min.js" is looked up as ".js".
  const auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto ext = lower(file_name.substr(dot));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

bool is_feed_target(std::string_view target) { return path_of(target) == "/feed"; }

FeedFilter feed_filter(std::string_view target) {
  FeedFilter filter;
  const auto q = target.find('?');
  if (q == std::string_view::npos) return filter;
  auto query = target.substr(q + 1);
  // A fragment is cut off first so that it does not become part of the last value.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    const auto key = pair.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (key == "ids") {
      // Switched off by the mere presence of the parameter, so an empty or wholly invalid list
      // selects nothing instead of everything. Repeated parameters add to the same set and share
      // its cap.
      filter.all_ids = false;
      split_names(percent_decoded(value), filter.ids);
    } else if (key == "events") {
      filter.all_events = false;
      // Decoding has to come before splitting, since an encoded comma separates names too:
      // "gift%2Clike" gives two.
      split_names(percent_decoded(value), filter.events);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return filter;
}

}  // namespace tvx::live::overlays
