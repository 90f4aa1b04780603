#include "live-helper/overlays/win_module.h"

#include <cmath>

#include "live-helper/base/snapshot.h"
#include "live-helper/base/router.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/overlays/win_record.h"

namespace tvx::live::overlays {

WinModule::WinModule(OverlayContext& ctx)
    : OverlayModule("win"), ctx_(ctx), file_(ctx.io, ctx.folder, "win.json", [this] { return record_; },
                                             std::chrono::milliseconds(0)) {
  // A file that yields nothing is treated as an empty object, so the record starts from the
  // defaults.
  record_ = normalise_win(file_.load().value_or(json::object()));

  ctx.router.add({"win.add", {{"delta", ArgType::Number}}, [this](const json& args, Reply reply) {
                    const double d = args["delta"].get<double>();
                    // Fractions are refused, not rounded: 2.5 fails, while 2.0 passes.
                    if (!std::isfinite(d) || std::round(d) != d)
                      return reply(CommandResult::failure("จำนวนต้องเป็นจำนวนเต็ม", kBadArgs));
                    // Clamped before the cast because converting a double outside the int64 range
                    // is undefined; add_to_score() then applies the tighter score limit.
                    record_ = add_to_score(record_, static_cast<int64_t>(std::clamp(d, -1e12, 1e12)));
                    changed();
                    reply(CommandResult::success(record_));
                  }});
  ctx.router.add({"win.update", {}, [this](const json& args, Reply reply) {
                    record_ = apply_win_update(record_, args);
                    changed();
                    reply(CommandResult::success(record_));
                  }});
  ctx.snapshot.add([this](json& s) { s["win"] = record_; });
}

// Call after assigning record_. A failed save is only logged: the event and the overlay still get
// the new score.
void WinModule::changed() {
  // The score is the streamer's: written at once (a crash right after a press keeps it).
  if (auto error = file_.save_now()) ctx_.pipeline.log("error", "บันทึกคะแนน WIN ไม่ได้: " + *error);
  ctx_.bus.emit("win", record_);
  ctx_.hub.publish(*this);
}

}  // namespace tvx::live::overlays
