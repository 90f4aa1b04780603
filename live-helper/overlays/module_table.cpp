// The one table of overlay modules: each overlay's helper half is made here, in page order.
#include "live-helper/overlays/gift_stack_module.h"
#include "live-helper/overlays/heart_fx_module.h"
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/overlays/top_module.h"
#include "live-helper/overlays/win_module.h"
#include "live-helper/overlays/wish_board_module.h"

namespace tvx::live::overlays {

std::vector<std::unique_ptr<OverlayModule>> make_overlay_modules(OverlayContext& ctx) {
  std::vector<std::unique_ptr<OverlayModule>> modules;
  modules.push_back(std::make_unique<WinModule>(ctx));
  modules.push_back(std::make_unique<TopModule>(ctx, TopModule::Kind::Coins));
  modules.push_back(std::make_unique<TopModule>(ctx, TopModule::Kind::Likes));
  modules.push_back(std::make_unique<WishBoardModule>(ctx));
  modules.push_back(std::make_unique<GiftStackModule>(ctx));
  modules.push_back(std::make_unique<HeartFxModule>(ctx));
  return modules;
}

}  // namespace tvx::live::overlays
