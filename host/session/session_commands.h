#pragma once

namespace tvx {
struct HostContext;
// The session store, gateway, link, reveal and Discord commands; also sets
// host.warm_up_machine_id.
void register_session_commands(HostContext& host);
}  // namespace tvx
