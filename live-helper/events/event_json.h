#pragma once
#include <optional>
#include <string>

#include "core/json.h"
#include "live-helper/events/gift_streaks.h"
#include "live-helper/events/live_event.h"

namespace tvx::live {

class GiftCatalogue;

// The `type` word of a `tiktok` event: gift, like, chat, member, follow, share, viewers, end.
const char* tiktok_type(EventKind kind);

// The `tiktok` event {type, data} for one raw event (README: "The `tiktok` event").
json tiktok_event_json(const LiveEvent& e, const GiftCatalogue& gifts);

// The `smart-gift` event for a finished gift.
json smart_gift_json(const FinishedGift& g, const GiftCatalogue& gifts);

// The live page's log entry {type, text, user, icon, ts} for an event, if it gets one
// (gifts are logged once finished, viewer counts not at all). The stream's lines also carry
// `key` (the Thai sentence with {placeholders}) and `vals`, so that a page translates them, and
// a gift line its `giftId`, so that a page names the gift in its own language; `text` stays the
// Thai line for pages that read only it.
std::optional<json> log_entry_for(const LiveEvent& e);
json log_entry_for(const FinishedGift& g, const GiftCatalogue& gifts);
json log_entry(std::string type, std::string text, int64_t ts_ms, std::string user = {},
               std::string icon = {});

}  // namespace tvx::live
