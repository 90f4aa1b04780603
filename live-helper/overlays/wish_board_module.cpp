/*
 * Turns the preset's wishBoard section into the state the overlay draws, looking up each row's
 * gift name and icon in the catalogue. The module keeps its own copy of that section, so it can
 * rebuild the state when the catalogue changes without being handed the preset again. State is
 * computed on those two occasions and merely returned when asked for.
 */
#include "live-helper/overlays/wish_board_module.h"

#include "live-helper/events/event_bus.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/overlays/preset_fields.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live::overlays {
namespace {

// Used only when a row has no usable colour of its own; the last value covers every other kind.
const char* kind_colour(const std::string& kind) {
  if (kind == "help") return "#22c55e";
  if (kind == "troll") return "#ef4444";
  return "#64748b";
}

}  // namespace

json wish_board_state(const json& preset, const GiftStore& gifts) {
  const auto& s = preset_section(preset, "wishBoard");
  json rows = json::array();
  if (auto items = s.find("items"); items != s.end() && items->is_array()) {
    std::size_t seen = 0;
    for (const auto& item : *items) {
      // Counted before any filtering, so hidden and blank items use up the limit too: with 50
      // hidden items first, the 51st is not shown.
      if (++seen > WishBoardModule::kMaxRows) break;
      if (!item.is_object() || flag(item, "hidden", false)) continue;
      const auto label = text(item, "text", 40);
      if (label.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      const auto kind = choice(item, "kind", {"help", "troll", "other"}, "other");
      json row = {{"text", label}, {"kind", kind}, {"color", colour(item, "color", kind_colour(kind))},
                  {"giftName", ""}, {"giftIcon", ""}};
      std::string gift_id = text(item, "gift", 20);
      // The gift id may be text or an integer; an integer takes precedence.
      if (auto g = item.find("gift"); g != item.end() && g->is_number_integer()) gift_id = std::to_string(g->get<int64_t>());
      // Digits only, so a negative integer fails on its minus sign and the row keeps an empty gift
      // name and icon.
      if (!gift_id.empty() && gift_id.find_first_not_of("0123456789") == std::string::npos) {
        // std::stoll throws when the value does not fit; 18 digits always fit in an int64.
        if (const auto* known = gifts.catalogue().find(std::stoll(gift_id.substr(0, 18)))) {
          row["giftName"] = known->value("name", "");
          row["giftIcon"] = known->value("icon", "");
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return json{{"rows", whole(s, "rows", 6, 1, 30)},
              {"secs", whole(s, "secs", 5, 2, 120)},
              {"align", choice(s, "align", {"left", "center", "right"}, "left")},
              {"bg", flag(s, "bg", true)},
              {"clear", whole(s, "clear", 30, 0, 90)},
              {"bar", flag(s, "bar", true)},
              {"barClear", whole(s, "barClear", 20, 0, 90)},
              {"items", rows}};
}

WishBoardModule::WishBoardModule(OverlayContext& ctx) : OverlayModule("wishBoard"), ctx_(ctx) {
  apply_preset(nullptr);
  ctx.bus.on_emit([this](const std::string& name, const json&) {
    // Must run after the catalogue has changed, as the rebuild reads names and icons from it.
    if (name != "gifts-updated") return;
    state_ = wish_board_state(preset_, ctx_.gifts);
    ctx_.hub.publish(*this);
  });
}

void WishBoardModule::apply_preset(const json& preset) {
  // The emptiness test comes first so that the key is read only when the section has content.
  preset_ = preset_section(preset, "wishBoard").empty() ? json(nullptr) : json{{"wishBoard", preset["wishBoard"]}};
  state_ = wish_board_state(preset_, ctx_.gifts);
}

}  // namespace tvx::live::overlays
