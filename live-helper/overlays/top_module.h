#pragma once
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/overlays/pacing.h"
#include "live-helper/overlays/top_list.h"

namespace tvx::live::overlays {

// Top Gift (`coinTop`, coins of finished gifts while the preset's coinTop.enabled is on) and
// Top Like (`heartTop`, every like), accumulated across streams in <id>.json.
//   <id>.get -> {top}   <id>.reset   event <id> {top} after changes (at most 4 a second)
class TopModule final : public OverlayModule {
 public:
  enum class Kind { Coins, Likes };
  TopModule(OverlayContext& ctx, Kind kind);
  json state() const override;
  void apply_preset(const json& preset) override;

  static constexpr std::size_t kShown = 10;

 private:
  void changed();

  OverlayContext& ctx_;
  Kind kind_;
  const char* field_;  // "coins" or "likes"
  bool enabled_ = false;
  json style_;
  TopList list_;
  Throttle push_;
  SavedJson file_;  // last: flushes the list when the module goes away
};

}  // namespace tvx::live::overlays
