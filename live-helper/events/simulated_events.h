#pragma once
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "live-helper/events/live_event.h"

namespace tvx::live {

class GiftCatalogue;

// The events a `simulate` request stands for ({type: gift|like|follow|share|join|chat, giftId,
// count, comment, uniqueId?, nickname?}), or the Thai reason it cannot be simulated. A gift is
// looked up in the catalogue and arrives whole (not as streak steps) with its count.
std::variant<std::vector<LiveEvent>, std::string> simulated_events(const json& args, const GiftCatalogue& gifts);

}  // namespace tvx::live
