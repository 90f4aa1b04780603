#pragma once

namespace tvx {
struct HostContext;
// app_version, deep_link_take, started_by_autostart.
void register_app_commands(HostContext& host);
}  // namespace tvx
