// `config`: the active preset and the ServerTap settings, pushed by the page after every
// `auth` and on every change. The helper keeps them in memory only (the page owns presets).
#include "live-helper/commands/command_context.h"
#include "live-helper/base/router.h"

namespace tvx::live {
namespace {

// Keeps the settings the helper knows, as bounded texts.
json clean_settings(const json& raw) {
  json out = json::object();
  if (!raw.is_object()) return out;
  for (auto [key, max] :
       {std::pair{"playerName", 40}, {"serverTapUrl", 300}, {"serverTapKey", 300}, {"serverTapCert", 16384}}) {
    auto it = raw.find(key);
    if (it == raw.end() || !it->is_string()) continue;
    std::string text = it->get<std::string>();
    if (text.size() > static_cast<std::size_t>(max)) text.resize(static_cast<std::size_t>(max));
    out[key] = std::move(text);
  }
  return out;
}

}  // namespace

void register_config_commands(Router& router, CommandContext& ctx) {
  router.add({"config",
              {{"preset", ArgType::ObjectOrNull}, {"settings", ArgType::ObjectOrNull}},
              [&ctx](const json& args, Reply reply) {
                auto preset = args.find("preset");
                ctx.config.preset = preset == args.end() ? json(nullptr) : *preset;
                ctx.config.settings = clean_settings(args.value("settings", json::object()));
                for (const auto& listener : ctx.config.listeners) listener();
                reply(CommandResult::success());
              }});
}

}  // namespace tvx::live
