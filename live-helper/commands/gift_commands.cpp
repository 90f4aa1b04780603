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
namespace {

constexpr int64_t kGiftsStaleMs = 24LL * 3600 * 1000;

// One fetch of the catalogue into the store: {ok, region, count} or {ok:false, region, error}.
void refresh_gifts(CommandContext& ctx, std::function<void(json)> done) {
  // ctx is held by reference, so it must outlive the fetch.
  ctx.source.fetch_gifts([&ctx, done = std::move(done)](json gifts, std::string region, std::string error) {
    const auto& current = ctx.gifts.catalogue();
    if (gifts.is_null() || !error.empty())
      return done({{"ok", false}, {"region", current.region()}, {"error", error.empty() ? "no gifts" : error}});
    std::optional<std::string> cache_error;
    bool changed = false;
    // A returned problem fails the refresh. A cache_error does not: the new list is in use but
    // could not be saved, so it is only logged and the answer is ok.
    if (auto problem = ctx.gifts.replace(gifts, region, epoch_ms_now(), &cache_error, &changed))
      return done({{"ok", false}, {"region", current.region()}, {"error", *problem}});
    if (cache_error) ctx.pipeline.log("warn", "บันทึกรายการของขวัญลงเครื่องไม่ได้: " + *cache_error);
    // The pages fetch the list again on this event: only when there is something new.
    if (changed) ctx.bus.emit("gifts-updated", nullptr);
    done({{"ok", true}, {"region", ctx.gifts.catalogue().region()}, {"count", ctx.gifts.catalogue().size()}});
  });
}

}  // namespace

bool gift_catalogue_stale(const GiftCatalogue& c, int64_t now_ms) {
  // A fetch time one hour ahead still counts as fresh, one 25 hours ahead as stale; without the
  // last test it would look fresh until the clock caught up.
  return c.origin() == "builtin" || c.fetched_at_ms() <= 0 || now_ms - c.fetched_at_ms() >= kGiftsStaleMs ||
         c.fetched_at_ms() > now_ms + kGiftsStaleMs;  // a clock set back a long way
}

void refresh_stale_gifts_on_connect(CommandContext& ctx, const std::string& state) {
  if (state != "connected" || ctx.gifts_fetch_on_connect || !gift_catalogue_stale(ctx.gifts.catalogue(), epoch_ms_now()))
    return;
  // Set before the call: a source that answers at once clears it in the callback, and setting it
  // afterwards would leave it on for good.
  ctx.gifts_fetch_on_connect = true;
  refresh_gifts(ctx, [&ctx](json result) {
    // Cleared on failure too, so the next connect tries again while the list is stale.
    ctx.gifts_fetch_on_connect = false;
    if (!result.value("ok", false))
      ctx.pipeline.log("warn", "ดึงรายการของขวัญจาก TikTok ไม่สำเร็จ — ใช้รายการเดิมไปก่อน (" +
                                   result.value("error", std::string()) + ")");
  });
}

void register_gift_commands(Router& router, CommandContext& ctx) {
  router.add({"gifts.list", {}, [&ctx](const json&, Reply reply) {
                reply(CommandResult::success(ctx.gifts.catalogue().gifts()));
              }});

  router.add({"gifts.refresh", {}, [&ctx](const json&, Reply reply) {
                // The timeout ends only the wait: a later result still goes into the store and
                // emits gifts-updated when something changed. Both outcomes are a successful
                // command, so the page has to look at ok in the data.
                auto guarded = with_deadline(ctx.io, std::move(reply), std::chrono::seconds(25),
                                             CommandResult::success({{"ok", false},
                                                                     {"region", ctx.gifts.catalogue().region()},
                                                                     {"error", "timeout"}}));
                refresh_gifts(ctx, [guarded](json result) { guarded(CommandResult::success(std::move(result))); });
              }});
}

}  // namespace tvx::live
