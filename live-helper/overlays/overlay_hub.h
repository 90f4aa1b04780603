#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "live-helper/overlays/overlay_module.h"

namespace tvx::live::overlays {

// Between the modules and the overlay pages: the states of every module, and the push of
// states and stream events to the feed. The sinks are the overlay server's push functions
// (empty in tests that only look at modules); `watched` says whether any page is connected, so
// that nobody pays for states and event records no page will read.
class OverlayHub {
 public:
  using StateSink = std::function<void(const std::string& id, const json& state)>;
  using EventSink = std::function<void(const std::string& type, const json& data)>;
  using Watched = std::function<bool()>;

  void set_sinks(StateSink state, EventSink event, Watched watched) {
    state_sink_ = std::move(state);
    event_sink_ = std::move(event);
    watched_ = std::move(watched);
  }
  bool watched() const { return watched_ && watched_(); }
  void add(OverlayModule& module) { modules_.push_back(&module); }

  // Sends the module's current state to every page that shows it.
  void publish(const OverlayModule& module) const {
    if (state_sink_ && watched()) state_sink_(module.id(), module.state());
  }
  // A stream event for the pages (gift, like, follow, share, join, chat, gift-done, ...).
  void event(const std::string& type, const json& data) const {
    if (event_sink_ && watched()) event_sink_(type, data);
  }
  // Every module re-reads its preset section, then every state goes out.
  void sync(const json& preset) const {
    for (auto* m : modules_) m->apply_preset(preset);
    for (auto* m : modules_) publish(*m);
  }
  // {id: state} of every module (a page's first frame).
  json states() const {
    json out = json::object();
    for (auto* m : modules_) out[m->id()] = m->state();
    return out;
  }
  const std::vector<OverlayModule*>& modules() const { return modules_; }

 private:
  std::vector<OverlayModule*> modules_;
  StateSink state_sink_;
  EventSink event_sink_;
  Watched watched_;
};

}  // namespace tvx::live::overlays
