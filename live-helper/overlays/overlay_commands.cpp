// The overlay family's own wiring: `overlay.sync` and the stream events the pages receive.
#include "live-helper/overlays/overlay_commands.h"

#include "live-helper/base/live_config.h"
#include "live-helper/base/router.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/event_json.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live::overlays {

void register_overlay_commands(OverlayContext& ctx) {
  ctx.router.add({"overlay.sync", {}, [&ctx](const json&, Reply reply) {
                    ctx.hub.sync(ctx.config.preset);
                    reply(CommandResult::success());
                  }});
  // A new preset reaches the overlays at once; `overlay.sync` repeats it after the page's edits.
  ctx.config.listeners.push_back([&ctx] { ctx.hub.sync(ctx.config.preset); });
}

void forward_stream_events(OverlayContext& ctx) {
  ctx.bus.on_live([&ctx](const LiveEvent& e) {
    if (e.kind == EventKind::Viewers || !ctx.hub.watched()) return;
    json ev = tiktok_event_json(e, ctx.gifts.catalogue());
    ctx.hub.event(ev.value("type", ""), ev["data"]);
  });
  ctx.bus.on_gift([&ctx](const FinishedGift& g) {
    if (ctx.hub.watched()) ctx.hub.event("gift-done", smart_gift_json(g, ctx.gifts.catalogue()));
  });
}

}  // namespace tvx::live::overlays
