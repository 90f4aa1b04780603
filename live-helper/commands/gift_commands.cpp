// gifts.list and gifts.refresh: the gift catalogue, cached in the data folder.
#include <chrono>

#include "live-helper/base/live_source.h"
#include "live-helper/commands/command_context.h"
#include "live-helper/commands/deadline.h"
#include "live-helper/base/router.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/pipeline.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live {

void register_gift_commands(Router& router, CommandContext& ctx) {
  router.add({"gifts.list", {}, [&ctx](const json&, Reply reply) {
                reply(CommandResult::success(ctx.gifts.catalogue().gifts()));
              }});

  router.add({"gifts.refresh", {}, [&ctx](const json&, Reply reply) {
                auto guarded = with_deadline(ctx.io, std::move(reply), std::chrono::seconds(25),
                                             CommandResult::success({{"ok", false},
                                                                     {"region", ctx.gifts.catalogue().region()},
                                                                     {"error", "timeout"}}));
                ctx.source.fetch_gifts([&ctx, guarded](json gifts, std::string region, std::string error) {
                  const auto& current = ctx.gifts.catalogue();
                  if (gifts.is_null() || !error.empty()) {
                    return guarded(CommandResult::success(
                        {{"ok", false}, {"region", current.region()}, {"error", error.empty() ? "no gifts" : error}}));
                  }
                  std::optional<std::string> cache_error;
                  bool changed = false;
                  if (auto problem = ctx.gifts.replace(gifts, region, epoch_ms_now(), &cache_error, &changed)) {
                    return guarded(CommandResult::success({{"ok", false}, {"region", current.region()}, {"error", *problem}}));
                  }
                  if (cache_error) ctx.pipeline.log("warn", "บันทึกรายการของขวัญลงเครื่องไม่ได้: " + *cache_error);
                  // The pages fetch the list again on this event: only when there is something new.
                  if (changed) ctx.bus.emit("gifts-updated", nullptr);
                  guarded(CommandResult::success({{"ok", true},
                                                  {"region", ctx.gifts.catalogue().region()},
                                                  {"count", ctx.gifts.catalogue().size()}}));
                });
              }});
}

}  // namespace tvx::live
