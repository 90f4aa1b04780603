#include "net/loopback/places.h"

#include <algorithm>

namespace tvx::loopback {

Limits normalised(Limits limits) {
  limits.max_sockets = std::max<std::size_t>(1, limits.max_sockets);
  limits.max_pending = std::clamp<std::size_t>(limits.max_pending, 1, limits.max_sockets);
  return limits;
}

Arrival arrival(const Limits& limits, std::size_t open, std::size_t pending) {
  const bool full = open >= limits.max_sockets;
  // No number of connections that proved nothing may keep a real page out.
  if (pending >= limits.max_pending || (full && pending > 0)) return Arrival::TakeOldestPendingPlace;
  return full ? Arrival::Refuse : Arrival::Take;
}

std::chrono::milliseconds request_deadline(const Limits& limits, bool trusted) {
  return trusted ? limits.idle_timeout : limits.request_timeout;
}

}  // namespace tvx::loopback
