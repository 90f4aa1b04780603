#pragma once
// Which actions the stream's events run under the active preset. Pure: no I/O, no clock (the
// caller passes the time), the random choice injected; the runner does the work.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live-helper/actions/bounded_map.h"
#include "live-helper/actions/preset_rules.h"
#include "live-helper/events/gift_streaks.h"
#include "live-helper/events/live_event.h"

namespace tvx::live::actions {

namespace bounds {
inline constexpr int64_t kMaxRepeats = 100;        // runs of one event caused by one message
inline constexpr std::size_t kMaxStepsPerRun = 500;  // actions in one run
inline constexpr std::size_t kMaxViewers = 20000;  // viewers whose likes and cooldowns are kept
inline constexpr int64_t kMaxWinDelta = 1'000'000'000;
}  // namespace bounds

// One event's actions for one viewer, in the order they run.
struct Run {
  std::string event_id;
  std::string username;
  std::vector<uint32_t> steps;  // indices into PresetRules::actions
};

// Where WIN points go (the WIN counter record). Called with the sum of one message's points.
using WinHook = std::function<void(int delta)>;

struct MatchOutput {
  std::shared_ptr<const PresetRules> rules;  // the preset the step indices refer to
  std::vector<Run> runs;
  int win_delta = 0;  // for the WinHook; 0 = nothing to add or take
};

class Matcher {
 public:
  // `pick(n)` returns a uniform choice in [0, n); the default is a seeded Mersenne Twister.
  using Pick = std::function<uint32_t(uint32_t n)>;
  explicit Matcher(Pick pick = {}, std::size_t max_viewers = bounds::kMaxViewers);

  void set_rules(std::shared_ptr<const PresetRules> rules);
  const std::shared_ptr<const PresetRules>& rules() const { return rules_; }

  // Likes, chat, follows, shares and joins. Gift messages are ignored here: gifts run their
  // actions once finished (on_gift), so a streak's steps never run anything twice.
  MatchOutput on_live(const LiveEvent& e, int64_t now_ms);
  // A finished gift: its events run once per gift in its count (at most kMaxRepeats).
  MatchOutput on_gift(const FinishedGift& g);

  // Forgets like counts and cooldowns (a new stream).
  void reset_counts();

 private:
  void add_run(MatchOutput& out, const EventRule& rule, const std::string& user, int64_t repeats);
  void on_likes(MatchOutput& out, const LiveEvent& e, const std::string& user);
  void on_chat(MatchOutput& out, const LiveEvent& e, const std::string& user, int64_t now_ms);

  Pick pick_;
  std::shared_ptr<const PresetRules> rules_;
  std::string room_id_;
  BoundedMap<std::string, int64_t> viewer_likes_;
  BoundedMap<std::string, int64_t> last_fired_ms_;  // event id + viewer -> when it last ran
  bool stream_likes_known_ = false;
  int64_t stream_likes_ = 0;
};

// The name {username} stands for, and the key per-viewer state is kept under.
std::string viewer_name(const LiveUser& u);
std::string viewer_key(const LiveUser& u);

}  // namespace tvx::live::actions
