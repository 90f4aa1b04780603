// `simulate`: test events from the live page enter the same pipeline as the stream's own.
#include "live-helper/commands/command_context.h"
#include "live-helper/base/router.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/events/simulated_events.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live {

void register_simulate_command(Router& router, CommandContext& ctx) {
  router.add({"simulate", {{"type", ArgType::Text}}, [&ctx](const json& args, Reply reply) {
                auto events = simulated_events(args, ctx.gifts.catalogue());
                if (auto* error = std::get_if<std::string>(&events)) {
                  return reply(CommandResult::failure(*error, "BAD_EVENT"));
                }
                for (auto& e : std::get<std::vector<LiveEvent>>(events)) ctx.pipeline.ingest(std::move(e));
                reply(CommandResult::success());
              }});
}

}  // namespace tvx::live
