#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace tvx::games {

// Pids of the entries whose executable path equals `exe`, letter case ignored, in list order.
std::vector<int> matching_pids(const std::vector<platform::ProcessEntry>& list, std::string_view exe);

// The one shared list of running processes. A refresh happens at most once per maximum age, so
// a page poll over the whole catalogue costs one listing.
class ProcessSnapshot {
 public:
  using Lister = std::function<std::vector<platform::ProcessEntry>()>;
  explicit ProcessSnapshot(Lister lister = platform::list_processes) : lister_(std::move(lister)) {}

  // Refreshes first when never filled or when at least `max_age_seconds` whole seconds passed.
  std::vector<int> pids_of(std::string_view exe, int max_age_seconds);
  unsigned long refreshes() const;

 private:
  Lister lister_;
  mutable std::mutex mutex_;
  std::vector<platform::ProcessEntry> list_;  // executable paths lower-cased
  std::chrono::steady_clock::time_point refreshed_at_;
  bool filled_ = false;
  unsigned long refreshes_ = 0;
};

}  // namespace tvx::games
