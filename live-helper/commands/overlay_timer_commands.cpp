// Gift Jar, Coin Mission, Special Event, Countdown and Spin Roulette commands; the work is
// OverlayTimers' (live-helper/overlays/).
#include "live-helper/commands/command_context.h"
#include "live-helper/base/router.h"
#include "live-helper/overlays/overlay_timers.h"

namespace tvx::live {

// These handlers answer before they return: each calls one OverlayTimers method and passes its
// CommandResult straight to `reply`.
void register_overlay_timer_commands(Router& router, CommandContext& ctx) {
  // Decided once, at registration: without timers none of these commands is added, and timers set
  // later are not picked up.
  if (!ctx.timers) return;
  OverlayTimers& t = *ctx.timers;
  using Run = CommandResult (OverlayTimers::*)();
  using RunArgs = CommandResult (OverlayTimers::*)(const json&);
  // The first entry spells out its type and the list takes its element type from it, which lets
  // the others be bare braces.
  for (auto [name, run] : {std::pair<const char*, Run>{"giftJar.test", &OverlayTimers::jar_test},
                           {"giftJar.clear", &OverlayTimers::jar_clear},
                           {"mission.reset", &OverlayTimers::mission_reset},
                           {"auction.reset", &OverlayTimers::auction_reset},
                           {"countdown.reset", &OverlayTimers::countdown_reset}}) {
    // The init-capture copies the method pointer into the handler, which lives longer than this
    // loop step.
    router.add({name, {}, [&t, run = run](const json&, Reply reply) { reply((t.*run)()); }});
  }
  router.add({"giftJar.get", {}, [&t](const json&, Reply reply) { reply(t.jar_get()); }});
  // Only spin.test declares an argument; the others declare none, yet their methods still receive
  // the args object.
  for (auto [name, run, arg_list] :
       {std::tuple<const char*, RunArgs, std::vector<ArgSpec>>{"giftJar.testGift", &OverlayTimers::jar_test_gift, {}},
        {"mission.start", &OverlayTimers::mission_start, {}},
        {"auction.start", &OverlayTimers::auction_start, {}},
        {"countdown.start", &OverlayTimers::countdown_start, {}},
        {"spin.test", &OverlayTimers::spin_test, {{"spinId", ArgType::Text}}}}) {
    router.add({name, arg_list, [&t, run = run](const json& args, Reply reply) { reply((t.*run)(args)); }});
  }
}

}  // namespace tvx::live
