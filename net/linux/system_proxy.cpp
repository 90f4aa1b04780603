#include "net/system_proxy.h"

namespace tvx {

// Linux desktops keep proxies in the environment, which curl reads itself.
std::optional<ProxySetting> system_proxy() { return std::nullopt; }

}  // namespace tvx
