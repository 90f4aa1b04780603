/*
 * Shares a fixed number of bytes among large messages, first come, first served. ask() either
 * books room and hands out a Place or queues the request; a Place that shrinks or dies gives bytes
 * back, which grants from the front of the queue. The counts and the queue change only under the
 * mutex, while callbacks run after it is released.
 */
#include "net/loopback/large_messages.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tvx::loopback {

LargeMessageBudget::Place::Place(std::shared_ptr<LargeMessageBudget> budget, std::size_t bytes)
    : budget_(std::move(budget)), bytes_(bytes) {}

LargeMessageBudget::Place::~Place() { budget_->give_back(bytes_, true); }

void LargeMessageBudget::Place::shrink_to(std::size_t bytes) {
  if (bytes >= bytes_) return;
  const std::size_t freed = bytes_ - bytes;
  bytes_ = bytes;
  budget_->give_back(freed, false);
}

std::shared_ptr<LargeMessageBudget> LargeMessageBudget::make(std::size_t max_bytes) {
  return std::make_shared<LargeMessageBudget>(max_bytes);
}

bool LargeMessageBudget::fits(std::size_t bytes) const {
  // With a budget of 100 and 70 held, 40 more must wait; once only 50 are held, 90 fits.
  return counts_.in_flight == 0 || counts_.held_bytes + bytes <= max_bytes_;
}

void LargeMessageBudget::ask(std::size_t bytes, Granted granted) {
  {
    std::lock_guard lock(mutex_);
    // Behind a waiting request even a small one queues, or it could starve a big one.
    if (!waiting_.empty() || !fits(bytes)) {
      waiting_.push_back({bytes, std::move(granted)});
      counts_.waiting = waiting_.size();
      return;
    }
    counts_.held_bytes += bytes;
    counts_.peak_in_flight = std::max(counts_.peak_in_flight, ++counts_.in_flight);
  }
  granted(std::make_shared<Place>(shared_from_this(), bytes));
}

void LargeMessageBudget::give_back(std::size_t bytes, bool whole) {
  {
    std::lock_guard lock(mutex_);
    counts_.held_bytes -= bytes;
    if (whole) --counts_.in_flight;
  }
  grant_waiting();
}

void LargeMessageBudget::grant_waiting() {
  std::vector<std::pair<std::size_t, Granted>> now;
  {
    std::lock_guard lock(mutex_);
    while (!waiting_.empty() && fits(waiting_.front().bytes)) {
      auto& w = waiting_.front();
      counts_.held_bytes += w.bytes;
      counts_.peak_in_flight = std::max(counts_.peak_in_flight, ++counts_.in_flight);
      now.emplace_back(w.bytes, std::move(w.granted));
      waiting_.pop_front();
    }
    counts_.waiting = waiting_.size();
  }
  // Outside the lock: a callback that asks again or drops its place locks the mutex itself.
  for (auto& [bytes, granted] : now) granted(std::make_shared<Place>(shared_from_this(), bytes));
}

LargeMessageBudget::Counts LargeMessageBudget::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace tvx::loopback
