#include "platform/registry.h"

namespace tvx::platform {

std::optional<std::string> Registry::as_text(const RegistryValue& value) {
  if ((value.type == "REG_SZ" || value.type == "REG_EXPAND_SZ") && value.data.is_string())
    return value.data.get<std::string>();
  if (value.type == "REG_MULTI_SZ" && value.data.is_array()) {
    if (value.data.empty()) return std::string();
    if (value.data.front().is_string()) return value.data.front().get<std::string>();
  }
  return std::nullopt;
}

}  // namespace tvx::platform
