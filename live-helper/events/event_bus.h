#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "live-helper/events/gift_streaks.h"
#include "live-helper/events/live_event.h"

namespace tvx::live {

// The one bus of the helper. Everything runs on the helper's io_context thread, so handlers
// are called in order, synchronously; a handler must only record or queue (the control
// channel queues per socket and drops a socket that falls behind), never wait.
//   live:  every normalised event that counts (after de-duplication)
//   gift:  every finished gift (once per streak, with its count)
//   emit:  every helper event for the pages: name (`status`, `stats`, `log`, `tiktok`, ...) + data
class EventBus {
 public:
  using LiveHandler = std::function<void(const LiveEvent&)>;
  using GiftHandler = std::function<void(const FinishedGift&)>;
  using EmitHandler = std::function<void(const std::string& name, const json& data)>;

  void on_live(LiveHandler h) { live_.push_back(std::move(h)); }
  void on_gift(GiftHandler h) { gift_.push_back(std::move(h)); }
  void on_emit(EmitHandler h) { emit_.push_back(std::move(h)); }

  void publish_live(const LiveEvent& e) const {
    for (const auto& h : live_) h(e);
  }
  void publish_gift(const FinishedGift& g) const {
    for (const auto& h : gift_) h(g);
  }
  void emit(const std::string& name, const json& data) const {
    for (const auto& h : emit_) h(name, data);
  }

 private:
  std::vector<LiveHandler> live_;
  std::vector<GiftHandler> gift_;
  std::vector<EmitHandler> emit_;
};

}  // namespace tvx::live
