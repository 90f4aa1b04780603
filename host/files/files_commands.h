#pragma once

namespace tvx {
struct HostContext;
// download_files, settings_export, settings_import, autostart_get, autostart_set.
void register_files_commands(HostContext& host);
}  // namespace tvx
