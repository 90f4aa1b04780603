#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx {

// Host events (`tvx://...`) go to every window; each shell subscribes one sink per window.
// Sinks are called on the emitting thread and must hand the event to their own loop.
class EventHub {
 public:
  using Sink = std::function<void(const std::string& event, const json& payload)>;

  int subscribe(Sink sink);
  void unsubscribe(int id);
  void emit(const std::string& event, const json& payload = nullptr);

 private:
  std::mutex mutex_;
  int next_id_ = 1;
  std::vector<std::pair<int, std::shared_ptr<Sink>>> sinks_;
};

}  // namespace tvx
