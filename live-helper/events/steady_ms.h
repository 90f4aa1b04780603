#pragma once
#include <chrono>
#include <cstdint>

namespace tvx::live {

// Milliseconds on the monotonic clock: the unit of every streak window, cooldown and timer here,
// immune to the wall clock being set.
inline int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tvx::live
