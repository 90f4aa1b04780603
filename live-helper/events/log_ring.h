#pragma once
#include <cstddef>
#include <deque>

#include "core/json.h"

namespace tvx::live {

// The last log entries, oldest first; what a page that connects sees as `logs`.
class LogRing {
 public:
  explicit LogRing(std::size_t capacity) : capacity_(capacity) {}
  void push(json entry) {
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity_) entries_.pop_front();
  }
  json to_json() const {
    json out = json::array();
    for (const auto& e : entries_) out.push_back(e);
    return out;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::size_t capacity_;
  std::deque<json> entries_;
};

}  // namespace tvx::live
