#include "host/core/events.h"

#include <algorithm>

namespace tvx {

int EventHub::subscribe(Sink sink) {
  std::lock_guard lock(mutex_);
  int id = next_id_++;
  sinks_.emplace_back(id, std::make_shared<Sink>(std::move(sink)));
  return id;
}

void EventHub::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

void EventHub::emit(const std::string& event, const json& payload) {
  // Copy under the lock, call outside it: a sink may subscribe or unsubscribe.
  std::vector<std::shared_ptr<Sink>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& s : sinks_) targets.push_back(s.second);
  }
  for (const auto& sink : targets) (*sink)(event, payload);
}

}  // namespace tvx
