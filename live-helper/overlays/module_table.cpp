// The one table of overlay modules: each overlay's helper half is made here, in page order.
#include "live-helper/overlays/overlay_module.h"

namespace tvx::live::overlays {

std::vector<std::unique_ptr<OverlayModule>> make_overlay_modules(OverlayContext& ctx) {
  std::vector<std::unique_ptr<OverlayModule>> modules;
  (void)ctx;
  return modules;
}

}  // namespace tvx::live::overlays
