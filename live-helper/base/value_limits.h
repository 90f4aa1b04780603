#pragma once
#include <cstddef>
#include <cstdint>

// Bounds of the values taken from outside, shared by the event record and the gift catalogue;
// the README lists them for the pages' developers.
namespace tvx::live::limits {

inline constexpr int64_t kMaxGiftCount = 100000;         // one gift message's count
inline constexpr int64_t kMaxGiftPrice = 1000000;        // coins for one gift
inline constexpr int64_t kMaxLikeCount = 1000000;        // likes in one message
inline constexpr std::size_t kMaxText = 500;             // bytes of a name, comment or address

}  // namespace tvx::live::limits
