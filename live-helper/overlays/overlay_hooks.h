#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// What the timers, the gift jar and the wheels need from the rest of the helper. These are the
// only ways out of this folder's features; App wires them in one place (app.cpp) and a test
// passes its own. An empty hook is logged as not connected instead of being called.
struct OverlayHooks {
  // Runs these action ids of the active preset for a viewer (empty: nobody in particular).
  std::function<void(const std::vector<std::string>& action_ids, const std::string& username)> run_actions;
  // Changes the WIN score by `delta` (the WIN record's keeper sends the `win` event).
  std::function<void(int64_t delta)> add_win;
  // Sends one message to every open overlay page of this id ("giftJar", "mission", "auction",
  // "countdown", "spin"); the overlay server queues it and drops a page that falls behind.
  std::function<void(const std::string& page, const json& message)> publish;
};

}  // namespace tvx::live
