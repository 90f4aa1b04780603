/*
 * Finds processes by executable path, ignoring ASCII letter case, either in a list passed in or in
 * a cached listing that a mutex guards.
 */
#include "host/games/process_snapshot.h"

#include "host/games/game_rules.h"

namespace tvx::games {

std::vector<int> matching_pids(const std::vector<platform::ProcessEntry>& list, std::string_view exe) {
  std::string want = ascii_lower(exe);
  std::vector<int> out;
  for (const auto& p : list)
    if (p.exe.size() == want.size() && ascii_lower(p.exe) == want) out.push_back(p.pid);
  return out;
}

std::vector<int> ProcessSnapshot::pids_of(std::string_view exe, int max_age_seconds) {
  std::lock_guard lock(mutex_);
  // Taken before the listing, so the time spent listing counts towards its age.
  auto now = std::chrono::steady_clock::now();
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - refreshed_at_).count();
  if (!filled_ || age >= max_age_seconds) {
    list_ = lister_();
    // Lower-casing once per refresh spares each later lookup from converting the whole list again.
    for (auto& p : list_) p.exe = ascii_lower(p.exe);
    refreshed_at_ = now;
    filled_ = true;
    ++refreshes_;
  }
  std::string want = ascii_lower(exe);
  std::vector<int> out;
  for (const auto& p : list_)
    if (p.exe == want) out.push_back(p.pid);
  return out;
}

unsigned long ProcessSnapshot::refreshes() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

}  // namespace tvx::games
