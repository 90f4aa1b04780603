#include "live-helper/overlays/heart_fx_module.h"

#include "live-helper/base/router.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/overlays/preset_fields.h"

namespace tvx::live::overlays {

HeartFxModule::HeartFxModule(OverlayContext& ctx) : OverlayModule("heartFx") {
  // A null preset fills state_ with defaults, so state() is complete before a real preset arrives.
  apply_preset(nullptr);
  ctx.router.add({"heartFx.test", {}, [&ctx](const json&, Reply reply) {
                    ctx.hub.event("heart-test", {{"count", kTestHearts}});
                    reply(CommandResult::success());
                  }});
}

void HeartFxModule::apply_preset(const json& preset) {
  const auto& s = preset_section(preset, "heartFx");
  state_ = {{"colorMode", choice(s, "colorMode", {"random", "fixed"}, "random")},
            {"fixedColor", colour(s, "fixedColor", "#ff2d55")}};
}

}  // namespace tvx::live::overlays
