#pragma once
// Event matching and actions wired into the helper: the preset and ServerTap settings from
// `config`, the stream's events from the bus, runs to the runner, WIN points to the WIN hook.
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

#include "core/json.h"
#include "live-helper/actions/action_runner.h"
#include "live-helper/actions/matcher.h"
#include "live-helper/actions/servertap.h"

namespace tvx::live {
class EventBus;
struct LiveConfig;
}  // namespace tvx::live

namespace tvx::live::actions {

inline constexpr std::size_t kMaxRunIdsShown = 50;

// What the pages log for a run: {event, user, actions: the action ids in run order (at most
// kMaxRunIdsShown), steps: how many actions the run has}.
json action_run_json(const PresetRules& rules, const Run& run);

class ActionsFeature {
 public:
  ActionsFeature(boost::asio::io_context& io, EventBus& bus, LiveConfig& config, ActionRunner::SendKeys keys,
                 ServerTapClient::Post post_to_workers, ServerTapClient::Send http, ActionRunner::Log log);

  ActionRunner& runner() { return runner_; }
  Matcher& matcher() { return matcher_; }
  // Where the WIN events' points go; the WIN counter record sets it. Unset: points are dropped.
  void set_win_hook(WinHook hook) { win_hook_ = std::move(hook); }

 private:
  void apply_config(const json& preset, const json& settings);
  void dispatch(MatchOutput out);

  EventBus& bus_;
  ServerTapClient servertap_;
  ActionRunner runner_;
  Matcher matcher_;
  WinHook win_hook_;
};

}  // namespace tvx::live::actions
