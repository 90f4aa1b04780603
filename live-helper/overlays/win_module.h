#pragma once
#include "live-helper/overlays/overlay_module.h"
#include "live-helper/overlays/pacing.h"

namespace tvx::live::overlays {

// The WIN counter (overlay.html): one record for every preset, kept in win.json.
//   win.add {delta}        adds to the score (a `win` event follows; data: the record)
//   win.update {fields}    known fields only, clamped (answers the whole record)
// Other features move the score with the command "win.add" through the router.
class WinModule final : public OverlayModule {
 public:
  explicit WinModule(OverlayContext& ctx);
  json state() const override { return record_; }

 private:
  void changed();

  OverlayContext& ctx_;
  json record_;
  SavedJson file_;  // last: flushes record_ when the module goes away
};

}  // namespace tvx::live::overlays
