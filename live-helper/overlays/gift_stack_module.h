#pragma once
#include "live-helper/overlays/gift_stack.h"
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/overlays/pacing.h"

namespace tvx::live::overlays {

// Gift Stack (giftStack.html): a card per viewer and gift while the preset's giftStack.enabled
// is on (excluded gifts are not recorded), kept in giftStack.json.
//   giftStack.get -> [cards]   giftStack.delete {key: "<uniqueId>_<giftId>" | "ALL"}
//   event giftStack (no data) after changes
class GiftStackModule final : public OverlayModule {
 public:
  explicit GiftStackModule(OverlayContext& ctx);
  json state() const override;
  void apply_preset(const json& preset) override { settings_ = gift_stack_settings(preset); }

 private:
  void changed();

  OverlayContext& ctx_;
  GiftStackSettings settings_;
  GiftStack stack_;
  Throttle push_;
  SavedJson file_;  // last
};

}  // namespace tvx::live::overlays
