/*
 * Registers the command families on one router in a fixed order; since Router::add replaces equal
 * names, a later family would win a clash.
 */
#include "live-helper/commands/command_context.h"
#include "live-helper/base/router.h"

namespace tvx::live {

void register_all_commands(Router& router, CommandContext& ctx) {
  register_config_commands(router, ctx);
  register_tiktok_commands(router, ctx);
  register_simulate_command(router, ctx);
  register_gift_commands(router, ctx);
  register_action_commands(router, ctx);
  register_overlay_timer_commands(router, ctx);
  register_media_commands(router, ctx);
}

}  // namespace tvx::live
