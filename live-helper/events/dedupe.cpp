/*
 * Answers whether a message id is new, forgetting the least recently seen id first.
 */
#include "live-helper/events/dedupe.h"

namespace tvx::live {

bool Deduper::first_time(std::string_view id) {
  if (id.empty() || capacity_ == 0) return true;
  if (auto it = index_.find(id); it != index_.end()) {
    order_.splice(order_.begin(), order_, it->second);  // seen again: keep it longer
    return false;
  }
  order_.emplace_front(id);
  index_.emplace(order_.front(), order_.begin());
  if (index_.size() > capacity_) {
    // The index key views this string, so it must go before the node.
    index_.erase(order_.back());
    order_.pop_back();
  }
  return true;
}

}  // namespace tvx::live
