/*
 * Works out from running counts how many gifts each message adds and when a streak is done.
 * on_gift opens or advances a streak, and close ends it on the end flag, on expiry, for room or on
 * finish_all. Each close leaves its running count in a bounded memory, which on_gift consults
 * before opening the same key again. open_ stays sorted by last step only if callers pass times
 * that never go backwards.
 */
#include "live-helper/events/gift_streaks.h"

#include <algorithm>

namespace tvx::live {
namespace {
constexpr std::size_t kClosedMemory = 512;
}

std::string streak_key(const LiveEvent& g) {
  const std::string& who = g.user.user_id.empty() ? g.user.unique_id : g.user.user_id;
  return who + '|' + std::to_string(g.gift_id) + '|' + g.group_id;
}

GiftStreaks::Step GiftStreaks::on_gift(const LiveEvent& gift, int64_t now_ms) {
  Step step;
  const int64_t rc = std::max<int64_t>(1, gift.repeat_count);
  if (!gift.streakable) {
    step.added = rc;
    step.finished = FinishedGift{gift, rc};
    return step;
  }
  const std::string key = streak_key(gift);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) {
    int64_t base = 0;
    if (auto c = closed_by_key_.find(key); c != closed_by_key_.end()) {
      const int64_t before = c->second->second;
      // Closed at 3, a late step of 5 gets base 3: it adds 2, and closing reports 5 - 3 = 2.
      if (rc > before) {
        base = before;  // a late step of a streak that already ended
      } else if (!gift.group_id.empty()) {
        // Without a group id this may be a new streak, so it counts from zero instead.
        return step;  // a replayed step of a streak already counted (same group)
      }
    }
    step.added = rc - base;
    open_.push_back(Open{key, gift, base, rc, now_ms});
    it = by_key_.emplace(key, std::prev(open_.end())).first;
    if (open_.size() > max_open_) {
      // Too many at once: finish the oldest rather than grow without bound.
      auto oldest = open_.begin();
      // The newest streak is never closed here, since `it` is still needed below.
      if (oldest != it->second) {
        if (auto f = close(oldest)) {
          // Reported together with this step's own result by the caller's next expire().
          overflow_.push_back(std::move(*f));
        }
      }
    }
  } else {
    Open& o = *it->second;
    // Steps out of order add nothing: after 5, a step of 3 gives 0.
    step.added = std::max<int64_t>(0, rc - o.count);
    o.count = std::max(o.count, rc);
    o.last = gift;
    o.last.repeat_count = o.count;
    o.last_ms = now_ms;
    open_.splice(open_.end(), open_, it->second);
  }
  if (gift.repeat_end) step.finished = close(it->second);
  return step;
}

std::optional<FinishedGift> GiftStreaks::close(std::list<Open>::iterator it) {
  Open o = std::move(*it);
  by_key_.erase(o.key);
  open_.erase(it);
  // The full running count is kept, not the difference, so a further resume starts from it.
  remember(o.key, o.count);
  const int64_t count = o.count - o.base;
  if (count <= 0) return std::nullopt;  // a repeated end message adds nothing
  return FinishedGift{std::move(o.last), count};
}

void GiftStreaks::remember(const std::string& key, int64_t count) {
  if (auto c = closed_by_key_.find(key); c != closed_by_key_.end()) {
    closed_.erase(c->second);
    closed_by_key_.erase(c);
  }
  closed_.emplace_back(key, count);
  closed_by_key_.emplace(key, std::prev(closed_.end()));
  if (closed_.size() > kClosedMemory) {
    closed_by_key_.erase(closed_.front().first);
    closed_.pop_front();
  }
}

std::vector<FinishedGift> GiftStreaks::expire(int64_t now_ms) {
  std::vector<FinishedGift> done = std::move(overflow_);
  overflow_.clear();
  while (!open_.empty() && open_.front().last_ms + idle_ms_ <= now_ms) {
    if (auto f = close(open_.begin())) done.push_back(std::move(*f));
  }
  return done;
}

std::vector<FinishedGift> GiftStreaks::finish_all() {
  std::vector<FinishedGift> done = std::move(overflow_);
  overflow_.clear();
  while (!open_.empty()) {
    if (auto f = close(open_.begin())) done.push_back(std::move(*f));
  }
  return done;
}

std::optional<int64_t> GiftStreaks::next_deadline() const {
  // Zero is already past, so the caller wakes at once to collect these.
  if (!overflow_.empty()) return 0;
  if (open_.empty()) return std::nullopt;
  return open_.front().last_ms + idle_ms_;
}

}  // namespace tvx::live
