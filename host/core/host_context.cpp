#include "host/core/host_context.h"

#include "core/app_identity.h"
#include "platform/known_folders.h"

namespace tvx {

void DeepLinkSlot::put(json link) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(link);
}

json DeepLinkSlot::take() {
  std::lock_guard lock(mutex_);
  // Moving the value out leaves the optional engaged, so the reset below is what makes a second
  // take return null.
  json out = pending_ ? std::move(*pending_) : json(nullptr);
  pending_.reset();
  return out;
}

HostContext::HostContext(Config cfg) : config(std::move(cfg)) {
  if (auto roaming = platform::known_folders().roaming_app_data)
    app_data = *roaming / app::kIdentifier;
}

}  // namespace tvx
