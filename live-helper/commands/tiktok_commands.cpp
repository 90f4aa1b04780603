// connect, disconnect, health, tiktok.probe, tiktok.testLive: the TikTok connection as the
// pages and the pre-game check see it. The work is the source's; these check and relay.
#include <algorithm>
#include <chrono>

#include "live-helper/base/live_source.h"
#include "live-helper/commands/command_context.h"
#include "live-helper/commands/deadline.h"
#include "live-helper/base/router.h"
#include "live-helper/commands/tiktok_names.h"
#include "live-helper/events/pipeline.h"

namespace tvx::live {

// Spaces and tabs go first, then the "@" signs: " @@some.name " gives "some.name", while "@ name"
// fails because the space behind the "@" is not trimmed again.
std::optional<std::string> tiktok_name(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  while (!raw.empty() && raw.front() == '@') raw.remove_prefix(1);
  // Measured after the stripping, so "@" plus 40 characters passes and a lone "@" counts as empty.
  if (raw.empty() || raw.size() > 40) return std::nullopt;
  // Plain ASCII ranges instead of the locale's letter tests, so each byte of a Thai or accented
  // letter is refused.
  const bool ok = std::all_of(raw.begin(), raw.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
  return ok ? std::optional<std::string>(std::string(raw)) : std::nullopt;
}

namespace {

// Bounds both tiktok.probe and tiktok.testLive, the two commands that wait for the source.
constexpr auto kProbeLimit = std::chrono::seconds(25);
// Counts accepted names, not entries: unusable ones in the array take no place.
constexpr std::size_t kMaxTargets = 20;
const char* const kBadName = "ชื่อ TikTok ไม่ถูกต้อง";

// Builds the health answer from the state at the moment of the call. A port that is not set
// becomes null, so its key is still there.
json health_json(const CommandContext& ctx) {
  const auto& s = ctx.services;
  const auto& st = ctx.pipeline.status();
  json tiktok = status_json(st);
  // Without a client an idle status would not say why nothing happens, so its message is replaced;
  // in other states the pipeline's own message stays.
  if (!ctx.source.available() && st.state == "idle") tiktok["message"] = kNoTikTokClient;
  json out{{"bridgeOk", s.bridge_ok},
              {"bridgePort", s.bridge_port ? json(*s.bridge_port) : json(nullptr)},
              {"overlayOk", s.overlay_ok},
              {"overlayPort", s.overlay_port ? json(*s.overlay_port) : json(nullptr)},
              {"games", s.games},
              {"tiktokClient", ctx.source.available()},
              {"tiktok", std::move(tiktok)}};
  // Present only while the bridge is down and its holder is known, so pages must treat the key as
  // optional.
  if (!s.bridge_ok && !s.bridge_holder.empty()) out["bridgeHolder"] = s.bridge_holder;
  return out;
}

}  // namespace

// Every handler keeps `ctx` by reference and reads it when the command runs, so the context must
// outlive the router's handlers.
void register_tiktok_commands(Router& router, CommandContext& ctx) {
  router.add({"connect", {{"username", ArgType::Text}}, [&ctx](const json& args, Reply reply) {
                auto name = tiktok_name(args["username"].get<std::string>());
                if (!name) return reply(CommandResult::failure(kBadName, "BAD_USERNAME"));
                // The source is given the name even when it has no client; the page then gets
                // UNAVAILABLE. Success means only that the request was handed over, as no result
                // of connect() is looked at.
                ctx.source.connect(*name);
                if (!ctx.source.available()) return reply(CommandResult::failure(kNoTikTokClient, "UNAVAILABLE"));
                reply(CommandResult::success());
              }});

  router.add({"disconnect", {}, [&ctx](const json&, Reply reply) {
                ctx.source.disconnect();
                // After the source is told to disconnect, no further event can be counted on to
                // end an open streak, so they are finished here, before the answer.
                ctx.pipeline.finish_streaks();
                reply(CommandResult::success());
              }});

  router.add({"health", {}, [&ctx](const json&, Reply reply) {
                // Answers at once when the bridge is up or there is no way to check it again.
                if (ctx.services.bridge_ok || !ctx.recheck_bridge) return reply(CommandResult::success(health_json(ctx)));
                // The JSON is built inside the callback, so it shows the state after the recheck
                // and not the one that led to it.
                ctx.recheck_bridge([&ctx, reply] { reply(CommandResult::success(health_json(ctx))); });
              }});

  router.add({"tiktok.probe", {{"username", ArgType::TextOrNull}}, [&ctx](const json& args, Reply reply) {
                // The json default lets a null be tested without a type error. Null, a missing key
                // or a non-text value all give an empty name, which ends as BAD_USERNAME below.
                std::string raw = args.value("username", json("")).is_string() ? args.value("username", "") : "";
                auto name = tiktok_name(raw);
                if (!name) return reply(CommandResult::failure(kBadName, "BAD_USERNAME"));
                auto guarded = with_deadline(ctx.io, std::move(reply), kProbeLimit,
                                             CommandResult::failure("ตรวจการเชื่อมต่อ TikTok นานเกินไป", "TIMEOUT"));
                ctx.source.probe(*name, [guarded](json result) { guarded(CommandResult::success(std::move(result))); });
              }});

  router.add({"tiktok.testLive", {{"targets", ArgType::Array}}, [&ctx](const json& args, Reply reply) {
                std::vector<std::string> targets;
                // Entries that are not text or not valid names are skipped without an error; the
                // order of the rest and any duplicates are kept.
                for (const auto& t : args["targets"]) {
                  if (targets.size() >= kMaxTargets) break;
                  if (!t.is_string()) continue;
                  if (auto name = tiktok_name(t.get<std::string>())) targets.push_back(*name);
                }
                auto guarded = with_deadline(ctx.io, std::move(reply), kProbeLimit,
                                             CommandResult::failure("ทดสอบเชื่อมต่อไลฟ์นานเกินไป", "TIMEOUT"));
                // With no usable name the source is not asked: the command itself succeeds and its
                // data says ok=false, why="none". It answers through `guarded` because `reply` has
                // already been moved.
                if (targets.empty()) {
                  return guarded(CommandResult::success({{"ok", false}, {"via", nullptr}, {"ms", 0}, {"why", "none"},
                                                         {"error", ""}, {"tried", json::array()}}));
                }
                ctx.source.test_live(targets, [guarded](json result) { guarded(CommandResult::success(std::move(result))); });
              }});
}

}  // namespace tvx::live
