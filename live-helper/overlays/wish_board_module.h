#pragma once
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live::overlays {

// The Wish Board's state from the preset: display options and the visible rows, each with its
// gift's name and picture from the catalogue. Pure.
json wish_board_state(const json& preset, const GiftStore& gifts);

// Wish Board (wishBoard.html): drawn from the preset alone; republished when the gift
// catalogue changes (names, pictures).
class WishBoardModule final : public OverlayModule {
 public:
  explicit WishBoardModule(OverlayContext& ctx);
  json state() const override { return state_; }
  void apply_preset(const json& preset) override;

  static constexpr std::size_t kMaxRows = 50;

 private:
  OverlayContext& ctx_;
  json preset_ = nullptr;
  json state_;
};

}  // namespace tvx::live::overlays
