#pragma once
#include <functional>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// Builds the `auth` snapshot: each part of the helper fills in its own fields, so a page that
// (re)connects sees the whole state. Later features (overlays, timers, WIN) add a part.
class SnapshotBuilder {
 public:
  void add(std::function<void(json& snapshot)> part) { parts_.push_back(std::move(part)); }
  json build() const {
    json s = json::object();
    for (const auto& part : parts_) part(s);
    return s;
  }

 private:
  std::vector<std::function<void(json&)>> parts_;
};

}  // namespace tvx::live
