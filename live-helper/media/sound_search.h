#pragma once
// The open audio catalogue's search: its answer turned into the pages' result rows, and the
// limit of searches per minute.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live::media {

// Rows {name, creator, source, duration (seconds), sound, license, licenseUrl, attribution,
// page} from the catalogue's {results: [...]}. A row without a usable audio address, or whose
// host the proxy would refuse, is left out; other missing fields are tolerated.
json normalise_search_results(const json& answer, const std::vector<std::string>& allowed_hosts,
                              size_t max_results);

// At most `limit` events within any `window`; the clock is passed in (tests freeze it).
class RateWindow {
 public:
  RateWindow(size_t limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}
  // Records an event at `now` and returns true, or returns false when the limit is reached.
  bool try_take(std::chrono::steady_clock::time_point now);

 private:
  size_t limit_;
  std::chrono::milliseconds window_;
  std::deque<std::chrono::steady_clock::time_point> times_;
};

}  // namespace tvx::live::media
