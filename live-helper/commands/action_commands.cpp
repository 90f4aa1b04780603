// `action.test`: the page's test buttons run one action now, outside any event.
#include <chrono>

#include "live-helper/actions/action_runner.h"
#include "live-helper/commands/command_context.h"
#include "live-helper/commands/deadline.h"
#include "live-helper/base/router.h"

namespace tvx::live {
namespace {
// A test with long waits answers when this has passed; the action goes on running.
constexpr std::chrono::seconds kTestAnswerWait{20};
constexpr const char* kBadAction = "Action ไม่ถูกต้อง — ต้องมีประเภท (กดปุ่ม หรือ ServerTap) และคำสั่ง";
constexpr const char* kNotReady = "ระบบไลฟ์ยังไม่พร้อม";
}  // namespace

void register_action_commands(Router& router, CommandContext& ctx) {
  router.add({"action.test", {{"action", ArgType::Object}}, [&ctx](const json& args, Reply reply) {
                auto action = actions::read_action(args.at("action"), false);
                if (!action) return reply(CommandResult::failure(kBadAction, kBadArgs));
                if (!ctx.actions) return reply(CommandResult::failure(kNotReady, "NOT_READY"));
                // {username} of a test is the streamer's own player name (else a fixed word).
                std::string who = ctx.actions->settings().player_name;
                if (who.empty()) who = "tester";
                Reply answer = with_deadline(ctx.io, std::move(reply), kTestAnswerWait, CommandResult::success());
                ctx.actions->run_action(std::move(*action), who, [answer](std::optional<std::string> error) {
                  answer(error ? CommandResult::failure(*error, "ACTION_FAILED") : CommandResult::success());
                });
              }});
  // The certificate an https ServerTap presents, for the card to show and offer to trust.
  router.add({"servertap.certificate", {{"url", ArgType::Text}}, [&ctx](const json& args, Reply reply) {
                if (!ctx.actions) return reply(CommandResult::failure(kNotReady, "NOT_READY"));
                Reply answer = with_deadline(ctx.io, std::move(reply), kTestAnswerWait,
                                             CommandResult::failure("ServerTap ไม่ตอบ", "TIMEOUT"));
                ctx.actions->servertap().fetch_certificate(args.at("url").get<std::string>(), [answer](json r) {
                  if (r.contains("error")) return answer(CommandResult::failure(r["error"].get<std::string>(), "CERT"));
                  answer(CommandResult::success(std::move(r)));
                });
              }});
}

}  // namespace tvx::live
