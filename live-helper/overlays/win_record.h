#pragma once
#include "core/json.h"

// The WIN counter's record: the score and how the overlay draws it. Kept by the helper for
// every preset alike. Pure functions; the module (win_module.*) stores and publishes.
namespace tvx::live::overlays {

inline constexpr int64_t kWinScoreLimit = 999'999'999;  // |score| and |max| stay within this

// Every field with its default.
json win_defaults();
// A stored record (any shape) with every field present and valid; unusable values take the
// default.
json normalise_win(const json& stored);
// `record` with the known fields of `changes` applied, each clamped or checked (numbers to
// their range, the font to the list, colours "#rgb"/"#rrggbb"/"#rrggbbaa", shortcuts as short
// texts); unknown fields and unusable values are left out.
json apply_win_update(const json& record, const json& changes);
// `record` with `delta` added to the score, within the score limit.
json add_to_score(const json& record, int64_t delta);

}  // namespace tvx::live::overlays
