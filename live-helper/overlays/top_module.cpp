#include "live-helper/overlays/top_module.h"

#include "live-helper/base/router.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/overlays/overlay_hub.h"
#include "live-helper/overlays/preset_fields.h"

namespace tvx::live::overlays {
namespace {
constexpr auto kPushEvery = std::chrono::milliseconds(250);
}

TopModule::TopModule(OverlayContext& ctx, Kind kind)
    : OverlayModule(kind == Kind::Coins ? "coinTop" : "heartTop"),
      ctx_(ctx),
      kind_(kind),
      field_(kind == Kind::Coins ? "coins" : "likes"),
      push_(ctx.io, kPushEvery,
            [this] {
              ctx_.bus.emit(id(), list_.to_json(field_, kShown));
              ctx_.hub.publish(*this);
            }),
      file_(ctx.io, ctx.folder, id() + ".json", [this] { return list_.to_file(); }) {
  // Restored before the subscriptions below, so new events add to the saved totals.
  if (auto doc = file_.load()) list_.load_file(*doc);
  // A null preset gives the overlay a default style from the start, and leaves the coin list
  // switched off until a preset enables it.
  apply_preset(nullptr);

  if (kind_ == Kind::Coins) {
    ctx.bus.on_gift([this](const FinishedGift& g) {
      // Gifts that finish while the list is off are not counted later.
      if (!enabled_) return;
      const auto& u = g.gift.user;
      list_.add(u.unique_id, u.nickname, u.avatar, g.count * g.gift.diamonds);
      changed();
    });
  } else {
    ctx.bus.on_live([this](const LiveEvent& e) {
      if (e.kind != EventKind::Like) return;
      list_.add(e.user.unique_id, e.user.nickname, e.user.avatar, e.like_count);
      changed();
    });
  }
  ctx.router.add({id() + ".get", {}, [this](const json&, Reply reply) {
                    reply(CommandResult::success(list_.to_json(field_, kShown)));
                  }});
  ctx.router.add({id() + ".reset", {}, [this](const json&, Reply reply) {
                    list_.clear();
                    changed();
                    reply(CommandResult::success());
                  }});
}

void TopModule::apply_preset(const json& preset) {
  const auto& s = preset_section(preset, id().c_str());
  // The like list ignores the preset's switch and is on at all times.
  enabled_ = kind_ == Kind::Likes || flag(s, "enabled", false);
  style_ = {{"theme", choice(s, "theme", {"style1", "style2", "style3"}, "style1")},
            {"align", choice(s, "align", {"left", "center", "right"}, "center")},
            {"swapSides", flag(s, "swapSides", false)}};
}

json TopModule::state() const {
  json s = style_;
  s["kind"] = field_;
  s["top"] = list_.to_json(field_, kShown)["top"];
  return s;
}

// Must follow each change to the list; both calls are requests, so a burst of events does not
// cause a write or a push for each one.
void TopModule::changed() {
  file_.save_later();
  push_.request();
}

}  // namespace tvx::live::overlays
