#pragma once
#include <string>

#include "core/outcome.h"

namespace tvx {
struct HostContext;
}

namespace tvx::files {

// settings_export: writes `content` to a file the user picks (null when cancelled).
Outcome export_settings(HostContext& host, const std::string& content, const std::string& file_name);
// settings_import: the text of a file the user picks (null when cancelled).
Outcome import_settings(HostContext& host);

}  // namespace tvx::files
