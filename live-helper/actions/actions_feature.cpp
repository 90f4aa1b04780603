/*
 * Connects the stream to the actions: live events and finished gifts go from the bus through the
 * matcher to dispatch, which passes win points to the hook and runs to the runner. A config change
 * recompiles the preset and gives matcher and runner the same compiled object.
 */
#include "live-helper/actions/actions_feature.h"


#include "live-helper/base/live_config.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/steady_ms.h"

namespace tvx::live::actions {

ActionsFeature::ActionsFeature(boost::asio::io_context& io, EventBus& bus, LiveConfig& config,
                               ActionRunner::SendKeys keys, ServerTapClient::Post post_to_workers,
                               ServerTapClient::Send http, ActionRunner::Log log)
    : bus_(bus),
      servertap_(io, std::move(post_to_workers), std::move(http)),
      runner_(io, std::move(keys), servertap_, std::move(log)) {
  // The listener reads `config` when it is called, not now. It and the bus callbacks hold `this`,
  // so the feature has to outlive their use.
  config.listeners.push_back([this, &config] { apply_config(config.preset, config.settings); });
  bus.on_live([this](const LiveEvent& e) { dispatch(matcher_.on_live(e, steady_ms())); });
  bus.on_gift([this](const FinishedGift& g) { dispatch(matcher_.on_gift(g)); });
}

void ActionsFeature::apply_config(const json& preset, const json& settings) {
  auto rules = compile_preset(preset);
  matcher_.set_rules(rules);
  runner_.set_rules(std::move(rules));
  runner_.set_settings(servertap_settings_from(settings));
}

json action_run_json(const PresetRules& rules, const Run& run) {
  json ids = json::array();
  for (uint32_t i : run.steps) {
    // Only the id list is cut: a run of 120 valid steps shows 50 ids, while "steps" still says
    // 120.
    if (ids.size() >= kMaxRunIdsShown) break;
    if (i < rules.actions.size()) ids.push_back(rules.actions[i].id);
  }
  return json{{"event", run.event_id}, {"user", run.username}, {"actions", std::move(ids)}, {"steps", run.steps.size()}};
}

void ActionsFeature::dispatch(MatchOutput out) {
  if (out.win_delta != 0 && win_hook_) win_hook_(out.win_delta);
  for (auto& run : out.runs) {
    // The streamer's log shows that it ran ("Rose → Jump"); the page names the trigger.
    if (out.rules) bus_.emit("action-run", action_run_json(*out.rules, run));
    runner_.run(out.rules, std::move(run));
  }
}

}  // namespace tvx::live::actions
