#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"

namespace tvx::live {

struct MissionSetup {
  std::string title;
  int64_t goal = 1000;
  int64_t duration_s = 0;  // 0: no time limit, it runs until the goal or a reset
  std::vector<std::string> success_actions;
  std::vector<std::string> fail_actions;
};

// `mission.start`'s arguments checked and clamped; a Thai refusal when they cannot run.
std::variant<MissionSetup, std::string> parse_mission_args(const json& args);

// How a mission ended: the `mission-done` payload plus the action ids to run.
struct MissionEnd {
  bool success = false;
  bool reset = false;
  std::vector<std::string> actions;
};
json mission_done_json(const MissionEnd& end);

// The coin mission, driven by the caller's clock (steady milliseconds).
class CoinMission {
 public:
  void start(MissionSetup setup, int64_t now_ms);
  // Coins of a finished gift; ends the mission with success once the goal is reached.
  std::optional<MissionEnd> add_coins(int64_t coins, int64_t now_ms);
  // Ends it with failure when the time is up.
  std::optional<MissionEnd> tick(int64_t now_ms);
  // Stopped by the streamer: no actions run.
  std::optional<MissionEnd> reset();
  bool active() const { return active_; }
  // What the overlay draws: {active, title, goal, coins, duration, timeLeft, result}.
  json view(int64_t now_ms) const;

 private:
  MissionEnd finish(bool success);

  bool active_ = false;
  MissionSetup setup_;
  int64_t coins_ = 0;
  int64_t end_ms_ = 0;
  std::string result_;  // "success" / "fail" after the last end, shown until the next start
};

}  // namespace tvx::live
