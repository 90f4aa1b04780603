#include "host/startup/app_commands.h"

#include "core/app_identity.h"
#include "host/core/host_context.h"

namespace tvx {

void register_app_commands(HostContext& host) {
  auto& table = host.commands;
  table.add({"app_version", {}, Mode::Immediate, [](const json&) {
               return Outcome::ok(app::kVersion);
             }});
  table.add({"deep_link_take", {}, Mode::Immediate, [&host](const json&) {
               return Outcome::ok(host.deep_link.take());
             }});
  table.add({"started_by_autostart", {}, Mode::Immediate, [&host](const json&) {
               return Outcome::ok(host.started_by_autostart);
             }});
}

}  // namespace tvx
