#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "live-helper/base/value_limits.h"

// Bounds of the event pipeline; the README lists them for the pages' developers.
namespace tvx::live::limits {

inline constexpr std::size_t kDedupeWindow = 4096;       // message ids remembered (also per room on disk)
inline constexpr std::chrono::milliseconds kSeenSaveDelay{200};  // new ids reach the data folder this soon
inline constexpr std::chrono::milliseconds kStreakIdle{5000};  // streak ends after this silence
inline constexpr std::size_t kMaxOpenStreaks = 2048;     // the oldest is finished beyond this
inline constexpr std::chrono::milliseconds kStatsInterval{250};  // `stats` at most this often
inline constexpr std::size_t kLogEntries = 300;          // the snapshot's `logs`

}  // namespace tvx::live::limits
