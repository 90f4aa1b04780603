#pragma once
#include "live-helper/overlays/overlay_module.h"

namespace tvx::live::overlays {

// `overlay.sync` (every module re-reads the preset, every state goes out) and the same on
// every `config`.
void register_overlay_commands(OverlayContext& ctx);

// Stream events to the pages: {type, data} as in the `tiktok` event (gift steps, like, chat,
// member, follow, share, end) plus "gift-done" (a finished gift, as `smart-gift`).
void forward_stream_events(OverlayContext& ctx);

}  // namespace tvx::live::overlays
