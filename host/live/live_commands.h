#pragma once

namespace tvx {
struct HostContext;
// `live_start`, `live_info`, `live_stop`, `live_send_keys` and the shortcut commands
// `shortcut_available`, `shortcut_register`, `shortcut_unregister`.
void register_live_commands(HostContext& host);
}  // namespace tvx
