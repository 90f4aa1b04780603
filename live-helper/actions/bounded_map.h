#pragma once
#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace tvx::live::actions {

// A map that keeps at most `capacity` entries, forgetting the least recently used one, so
// per-viewer state costs the same after a ten-hour stream as after ten minutes.
template <typename K, typename V>
class BoundedMap {
 public:
  explicit BoundedMap(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // The entry for `key` (created as V{} when missing), now the most recent one.
  V& touch(const K& key) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (index_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, V{});
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  void clear() {
    index_.clear();
    order_.clear();
  }
  std::size_t size() const { return index_.size(); }

 private:
  std::size_t capacity_;
  std::list<std::pair<K, V>> order_;
  std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator> index_;
};

}  // namespace tvx::live::actions
