// tts.edge, tts.google, tts.local (the offline voice), file.saveSound and sounds.search.
#include <chrono>

#include "live-helper/commands/command_context.h"
#include "live-helper/commands/deadline.h"
#include "live-helper/base/router.h"
#include "live-helper/media/media_service.h"

namespace tvx::live {

namespace {
using Call = void (media::MediaService::*)(const json&, media::Answer);

// Every call answers within this bound even if a service never does.
constexpr auto kCommandDeadline = std::chrono::seconds(40);

// Registers one command that hands its whole args object to the MediaService method in `call`. The
// handler keeps `ctx` by reference, so the context must outlive the router's handlers.
void add_media_command(Router& router, CommandContext& ctx, const char* name, std::vector<ArgSpec> args, Call call) {
  router.add({name, std::move(args), [&ctx, call](const json& a, Reply reply) {
                // Looked at on every call, not at registration, so the commands exist without a
                // media service and answer UNAVAILABLE.
                if (!ctx.media) return reply(CommandResult::failure("ระบบเสียงยังไม่พร้อม", "UNAVAILABLE"));
                // `reply` is moved away here; from this point every answer, early or late, has to
                // go through `guarded`.
                auto guarded = with_deadline(ctx.io, std::move(reply), kCommandDeadline,
                                             CommandResult::failure("บริการเสียงไม่ตอบสนอง", "TIMEOUT"));
                (ctx.media->*call)(a, [guarded](json data, std::string error) {
                  // An empty error text is what marks success; with any other text the data is
                  // dropped and the text becomes the failure's message.
                  guarded(error.empty() ? CommandResult::success(std::move(data))
                                        : CommandResult::failure(std::move(error), "FAILED"));
                });
              }});
}
}  // namespace

void register_media_commands(Router& router, CommandContext& ctx) {
  add_media_command(router, ctx, "tts.edge", {{"text", ArgType::Text}}, &media::MediaService::speak_edge);
  add_media_command(router, ctx, "tts.google", {{"text", ArgType::Text}}, &media::MediaService::speak_google);
  add_media_command(router, ctx, "tts.local", {{"text", ArgType::Text}}, &media::MediaService::speak_local);
  // Both values are declared as plain text; nothing here decodes the Base64.
  add_media_command(router, ctx, "file.saveSound", {{"name", ArgType::Text}, {"base64", ArgType::Text}}, &media::MediaService::save_sound);
  add_media_command(router, ctx, "sounds.search", {{"q", ArgType::Text}}, &media::MediaService::search);
}

}  // namespace tvx::live
