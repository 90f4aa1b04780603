/*
 * Holds the countdown as an absolute end time on the caller's clock, so nothing has to run between
 * calls. Starting sets that end, a gift with a matching rule moves it, and the time left is worked
 * out when state is asked for. Only tick and reset stop it, so the caller has to keep polling
 * tick, with the same clock it passes elsewhere.
 */
#include "live-helper/overlays/countdown.h"

#include <algorithm>

#include "live-helper/overlays/json_values.h"

namespace tvx::live {
namespace v = overlay_values;

std::vector<CountdownRule> parse_countdown_rules(const json& section) {
  std::vector<CountdownRule> rules;
  if (!section.is_object() || !section.contains("giftRules") || !section["giftRules"].is_array()) return rules;
  for (const auto& r : section["giftRules"]) {
    if (rules.size() >= 500) break;
    CountdownRule rule;
    rule.gift_id = v::text_at(r, "giftId", 40);
    if (rule.gift_id.empty()) continue;
    if (std::any_of(rules.begin(), rules.end(), [&](const auto& x) { return x.gift_id == rule.gift_id; })) continue;
    rule.add = v::text_at(r, "mode", 20) != "subtract";
    rule.seconds = v::whole_at(r, "seconds", 10, 1, 86400);
    rules.push_back(std::move(rule));
  }
  return rules;
}

json countdown_json(const CountdownState& s) { return json{{"running", s.running}, {"timeLeft", s.time_left}}; }

void Countdown::start(int64_t seconds, int64_t now_ms) {
  running_ = true;
  end_ms_ = now_ms + std::clamp<int64_t>(seconds, 0, kMaxSeconds) * 1000;
}

bool Countdown::on_gift(const std::string& gift_id, int64_t count, const std::vector<CountdownRule>& rules,
                        int64_t now_ms) {
  if (!running_ || count <= 0) return false;
  auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.gift_id == gift_id; });
  if (it == rules.end()) return false;
  // count ≤ 100000 and seconds ≤ 86400: the product fits easily, the cap keeps the sum sane.
  const int64_t delta_ms = std::min<int64_t>(count * it->seconds, kMaxSeconds) * 1000;
  // An end that has passed but has not been ticked yet counts as zero left, so an added gift
  // extends from now, not from the past.
  const int64_t left = std::max<int64_t>(end_ms_ - now_ms, 0);
  // Subtracting down to 0 leaves the countdown running with its end at now_ms, so the next tick
  // still reports the finish.
  const int64_t next = it->add ? std::min(left + delta_ms, kMaxSeconds * 1000) : std::max<int64_t>(left - delta_ms, 0);
  end_ms_ = now_ms + next;
  return true;
}

bool Countdown::tick(int64_t now_ms) {
  if (!running_ || now_ms < end_ms_) return false;
  running_ = false;
  end_ms_ = 0;
  return true;
}

CountdownState Countdown::state(int64_t now_ms) const {
  if (!running_) return {};
  const int64_t left_ms = std::max<int64_t>(end_ms_ - now_ms, 0);
  // Rounding up keeps 1 on screen until the last millisecond: 1 ms left gives 1, 2000 ms gives 2.
  return {true, (left_ms + 999) / 1000};
}

}  // namespace tvx::live
