#pragma once
#include "live-helper/overlays/overlay_module.h"

namespace tvx::live::overlays {

// Heart FX (heartFx.html): the page turns `like` events into floating hearts; its state is
// the preset's colours. heartFx.test sends the page a burst ("heart-test" event).
class HeartFxModule final : public OverlayModule {
 public:
  explicit HeartFxModule(OverlayContext& ctx);
  json state() const override { return state_; }
  void apply_preset(const json& preset) override;

  static constexpr int kTestHearts = 30;

 private:
  json state_;
};

}  // namespace tvx::live::overlays
