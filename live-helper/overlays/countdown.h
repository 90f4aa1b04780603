#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// A gift that lengthens or shortens the running countdown by `seconds` per piece.
struct CountdownRule {
  std::string gift_id;
  bool add = true;
  int64_t seconds = 10;
};

// The preset's `countdown.giftRules`: bad entries are skipped, seconds clamped to 1..86400,
// only the first rule of a gift counts.
std::vector<CountdownRule> parse_countdown_rules(const json& countdown_section);

struct CountdownState {
  bool running = false;
  int64_t time_left = 0;  // whole seconds, rounded up
};
json countdown_json(const CountdownState& s);

// The countdown, driven by the caller's clock (steady milliseconds).
class Countdown {
 public:
  // 99:59:59, the most the overlay's hours:minutes:seconds can show.
  static constexpr int64_t kMaxSeconds = 99 * 3600 + 59 * 60 + 59;

  void start(int64_t seconds, int64_t now_ms);
  void reset() { running_ = false; end_ms_ = 0; }
  // Applies the rule of this gift, if any, for `count` pieces; true when the time changed.
  bool on_gift(const std::string& gift_id, int64_t count, const std::vector<CountdownRule>& rules, int64_t now_ms);
  // True exactly once, when a running countdown reaches zero.
  bool tick(int64_t now_ms);
  CountdownState state(int64_t now_ms) const;
  bool running() const { return running_; }

 private:
  bool running_ = false;
  int64_t end_ms_ = 0;
};

}  // namespace tvx::live
