#include "live-helper/overlays/gift_stack_module.h"

#include "live-helper/base/router.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live::overlays {

GiftStackModule::GiftStackModule(OverlayContext& ctx)
    : OverlayModule("giftStack"),
      ctx_(ctx),
      push_(ctx.io, std::chrono::milliseconds(250),
            [this] {
              ctx_.bus.emit("giftStack", nullptr);
              ctx_.hub.publish(*this);
            }),
      file_(ctx.io, ctx.folder, "giftStack.json", [this] { return stack_.to_file(); }) {
  // Saved cards are loaded before the gift handler is registered; load_file clears the stack and
  // would discard gifts recorded earlier.
  if (auto doc = file_.load()) stack_.load_file(*doc);

  ctx.bus.on_gift([this](const FinishedGift& g) {
    if (!settings_.enabled || settings_.excluded.count(std::to_string(g.gift.gift_id))) return;
    GiftStack::Card card;
    card.unique_id = g.gift.user.unique_id;
    card.nickname = g.gift.user.nickname;
    card.avatar = g.gift.user.avatar;
    card.gift_id = g.gift.gift_id;
    card.gift_name = g.gift.gift_name;
    if (card.gift_name.empty()) {
      // A gift that arrives without a name takes it from the catalogue, if it is listed there.
      if (const auto* known = ctx_.gifts.catalogue().find(g.gift.gift_id)) card.gift_name = known->value("name", "");
    }
    card.count = g.count;
    // The price is per piece: 3 pieces at 10 diamonds add 30 coins.
    card.total_coins = g.count * g.gift.diamonds;
    stack_.add(card);
    changed();
  });
  ctx.router.add({"giftStack.get", {}, [this](const json&, Reply reply) {
                    json cards = json::array();
                    // Lists the whole stack, including cards that state() hides by threshold,
                    // exclusion or lack of cells.
                    for (const auto& c : stack_.sorted()) cards.push_back(GiftStack::card_json(c));
                    reply(CommandResult::success(cards));
                  }});
  ctx.router.add({"giftStack.delete", {{"key", ArgType::Text}}, [this](const json& args, Reply reply) {
                    // A card that is already gone is not an error: the page's list was older.
                    if (stack_.remove(args["key"].get<std::string>())) changed();
                    reply(CommandResult::success());
                  }});
}

json GiftStackModule::state() const {
  json s = settings_.to_json();
  s["cards"] = shown_cards(stack_, settings_);
  return s;
}

void GiftStackModule::changed() {
  file_.save_later();
  push_.request();
}

}  // namespace tvx::live::overlays
