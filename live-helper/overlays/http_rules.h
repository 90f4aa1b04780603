#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "net/loopback/loopback_rules.h"

// Pure checks for the overlay server's requests: which file a request names, its content
// type, which Host headers are ours, and what a feed client asked to receive.
namespace tvx::live::overlays {

// The page file a request target names, relative to the pages folder ("coinTop.html",
// "fonts/kanit.woff2"), or nothing. The query is ignored. Only plain names of letters, digits,
// '-', '_' and '.' are accepted, one folder deep at most; no empty, "." or ".." parts, no
// percent-escapes, no name starting with a dot. "/" and folders name nothing (no listings).
std::optional<std::string> page_file(std::string_view target);

// The Content-Type for a file name; "application/octet-stream" for unknown extensions.
std::string_view content_type(std::string_view file_name);

using loopback::loopback_host;

// What a feed client wants: overlay ids whose state it receives and event types. Empty sets
// with `all_*` mean everything.
struct FeedFilter {
  bool all_ids = true;
  bool all_events = true;
  std::set<std::string, std::less<>> ids;
  std::set<std::string, std::less<>> events;

  bool wants_state(std::string_view id) const { return all_ids || ids.count(id) > 0; }
  bool wants_event(std::string_view type) const { return all_events || events.count(type) > 0; }
};

// Whether the target is the feed ("/feed" with an optional query).
bool is_feed_target(std::string_view target);
// Reads "?ids=win,coinTop&events=gift,like" ("events=" alone: no events; values may be
// percent-encoded, "gift%2Clike", as pages build them with encodeURIComponent). Unknown parameters
// are ignored; at most 32 names of 40 characters each are kept.
FeedFilter feed_filter(std::string_view target);

}  // namespace tvx::live::overlays
