/*
 * Tracks a shared coin goal with an optional time limit. parse_mission_args builds the setup and
 * start begins the count. After that the mission ends through add_coins when the goal is met,
 * through tick when time runs out, or through reset when it is cancelled. Each of these returns a
 * MissionEnd at the moment of ending and nothing otherwise, so the caller must act on the returned
 * value. Time comes from the caller.
 */
#include "live-helper/overlays/coin_mission.h"

#include <algorithm>

#include "live-helper/overlays/json_values.h"

namespace tvx::live {
namespace v = overlay_values;
namespace {
constexpr std::size_t kMaxActionIds = 100;

std::vector<std::string> action_ids(const json& args, const char* key) {
  std::vector<std::string> ids;
  if (!args.contains(key) || !args[key].is_array()) return ids;
  for (const auto& id : args[key]) {
    // The cap counts accepted ids. Empty ids and those over 64 bytes are skipped without an error,
    // and duplicates are kept.
    if (ids.size() >= kMaxActionIds) break;
    if (id.is_string() && !id.get_ref<const std::string&>().empty() && id.get_ref<const std::string&>().size() <= 64)
      ids.push_back(id.get<std::string>());
  }
  return ids;
}

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

std::variant<MissionSetup, std::string> parse_mission_args(const json& args) {
  MissionSetup setup;
  setup.title = trimmed(v::text_at(args, "title", 320));
  if (setup.title.empty()) return std::string("ใส่ชื่อภารกิจก่อน");
  setup.title = v::cut_utf8(setup.title, 320);  // 80 characters of up to four bytes
  setup.goal = v::whole_at(args, "goal", 1000, 1, 1'000'000'000);
  // Unlike the goal, the duration may be zero, which start treats as no time limit.
  setup.duration_s = v::whole_at(args, "minutes", 0, 0, 1440) * 60 + v::whole_at(args, "seconds", 0, 0, 59);
  setup.success_actions = action_ids(args, "successActions");
  setup.fail_actions = action_ids(args, "failActions");
  return setup;
}

// The follow-up actions are left out of this payload; they stay in the MissionEnd.
json mission_done_json(const MissionEnd& end) { return json{{"success", end.success}, {"reset", end.reset}}; }

void CoinMission::start(MissionSetup setup, int64_t now_ms) {
  setup_ = std::move(setup);
  active_ = true;
  coins_ = 0;
  result_.clear();
  // An `end_ms_` of 0 marks a mission without a deadline, and both tick and view test for it.
  end_ms_ = setup_.duration_s > 0 ? now_ms + setup_.duration_s * 1000 : 0;
}

// Callers check that the mission is active first. Clearing `active_` makes the end happen once,
// while `result_` and the coin count stay for view to show.
MissionEnd CoinMission::finish(bool success) {
  active_ = false;
  result_ = success ? "success" : "fail";
  return {success, false, success ? setup_.success_actions : setup_.fail_actions};
}

std::optional<MissionEnd> CoinMission::add_coins(int64_t coins, int64_t now_ms) {
  if (!active_ || coins <= 0) return std::nullopt;
  // A gift that arrives after the time ran out (before the tick saw it) does not save it.
  if (auto late = tick(now_ms)) return late;
  // The total is capped, so repeated large gifts cannot push it ever higher.
  coins_ = std::min<int64_t>(coins_ + coins, 4'000'000'000'000LL);
  // Reaching the goal exactly is enough: with a goal of 1000, going from 990 to 1000 succeeds.
  if (coins_ >= setup_.goal) return finish(true);
  return std::nullopt;
}

std::optional<MissionEnd> CoinMission::tick(int64_t now_ms) {
  // At exactly `end_ms_` the mission has already failed.
  if (!active_ || end_ms_ == 0 || now_ms < end_ms_) return std::nullopt;
  return finish(false);
}

std::optional<MissionEnd> CoinMission::reset() {
  // Done before the active check, so a reset after the end also clears the shown result and coins.
  result_.clear();
  coins_ = 0;
  if (!active_) return std::nullopt;
  active_ = false;
  // Marked as a reset with an empty action list, so neither the success nor the fail actions are
  // handed back.
  return MissionEnd{false, true, {}};
}

json CoinMission::view(int64_t now_ms) const {
  // Rounds up, so 1500 ms left shows as 2. A mission without a deadline shows 0, the same as one
  // that is not running.
  const int64_t left = active_ && end_ms_ ? (std::max<int64_t>(end_ms_ - now_ms, 0) + 999) / 1000 : 0;
  return json{{"active", active_},   {"title", setup_.title}, {"goal", setup_.goal},
              {"coins", coins_},     {"duration", setup_.duration_s},
              {"timeLeft", left},    {"result", result_}};
}

}  // namespace tvx::live
