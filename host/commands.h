#pragma once

namespace tvx {
struct HostContext;
// Registers every command family in the one table.
void register_all_commands(HostContext& host);
}  // namespace tvx
