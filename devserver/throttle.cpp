/*
 * Slows repeated password failures by counting them in two tables, one per account and one per
 * address, under a single mutex. The caller asks wait_seconds() first, checks the password once it
 * returns 0, and reports the result through failed() or succeeded(). The time is passed in, so the
 * class reads no clock.
 */
#include "devserver/throttle.h"

#include <algorithm>

namespace tvx::dev {

int64_t LoginThrottle::wait_of(const Table& table, const std::string& key, int free,
                               int64_t now) const {
  auto it = table.find(key);
  if (it == table.end() || it->second.failures <= free) return 0;
  if (now - it->second.last >= limits_.forget_after) return 0;
  // With 5 free failures and a first delay of 2, failure 6 gives 2 << 0 = 2 s, failure 8 gives 8
  // s, and failure 15 gives 1024, cut to 900. Capping the shift at 30 bounds it for long runs of
  // failures.
  int over = std::min(it->second.failures - free - 1, 30);
  int64_t delay = std::min(limits_.max_delay, limits_.first_delay << over);
  return std::max<int64_t>(0, it->second.last + delay - now);
}

int64_t LoginThrottle::wait_seconds(const std::string& account, const std::string& address,
                                    int64_t now) {
  std::lock_guard lock(mutex_);
  return std::max(wait_of(accounts_, account, limits_.free_per_account, now),
                  wait_of(addresses_, address, limits_.free_per_address, now));
}

void LoginThrottle::count(Table& table, const std::string& key, int64_t now) {
  if (table.size() >= limits_.max_entries) {
    std::erase_if(table, [&](const auto& e) { return now - e.second.last >= limits_.forget_after; });
    // A key already in the table needs no extra room, so nothing is evicted for it.
    if (table.size() >= limits_.max_entries && !table.count(key)) {
      // A flood of names: the quietest record goes, never the busy ones.
      auto oldest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.last < b.second.last;
      });
      table.erase(oldest);
    }
  }
  Entry& e = table[key];
  if (now - e.last >= limits_.forget_after) e.failures = 0;
  ++e.failures;
  e.last = now;
}

void LoginThrottle::failed(const std::string& account, const std::string& address, int64_t now) {
  std::lock_guard lock(mutex_);
  count(accounts_, account, now);
  count(addresses_, address, now);
}

void LoginThrottle::succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
}

}  // namespace tvx::dev
