#pragma once
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "live-helper/events/live_event.h"

namespace tvx::live {

// A gift as the streamer should hear about it once: the last step of its streak (or the one
// message of a non-streak gift) and how many gifts it held.
struct FinishedGift {
  LiveEvent gift;
  int64_t count = 0;
};

// Turns gift messages into finished gifts. A streakable gift arrives as steps whose
// `repeat_count` runs up; the streak ends on its end flag or after `idle_ms` without a step.
// Pure: the caller supplies the time and asks for expiries.
class GiftStreaks {
 public:
  struct Step {
    int64_t added = 0;                    // gifts this message adds to the stream's total
    std::optional<FinishedGift> finished;  // set when this message ends a streak
  };

  GiftStreaks(int64_t idle_ms, std::size_t max_open) : idle_ms_(idle_ms), max_open_(max_open) {}

  // `gift.repeat_count` must already be clamped to a sane positive range.
  Step on_gift(const LiveEvent& gift, int64_t now_ms);
  // Streaks idle since `now_ms - idle_ms` or longer, oldest first.
  std::vector<FinishedGift> expire(int64_t now_ms);
  // Ends every open streak (stream end, disconnect, shutdown).
  std::vector<FinishedGift> finish_all();
  // When the oldest open streak times out; none when nothing is open.
  std::optional<int64_t> next_deadline() const;
  std::size_t open_count() const { return open_.size(); }

 private:
  struct Open {
    std::string key;
    LiveEvent last;
    int64_t base = 0;   // count already announced for this streak before it resumed
    int64_t count = 0;  // highest running count seen
    int64_t last_ms = 0;
  };
  std::optional<FinishedGift> close(std::list<Open>::iterator it);
  void remember(const std::string& key, int64_t count);

  int64_t idle_ms_;
  std::size_t max_open_;
  std::list<Open> open_;  // least recently stepped first
  std::vector<FinishedGift> overflow_;  // finished early for room, handed out by expire()
  std::unordered_map<std::string, std::list<Open>::iterator> by_key_;
  // Streaks closed lately and their counts, so a late step continues instead of restarting.
  std::list<std::pair<std::string, int64_t>> closed_;
  std::unordered_map<std::string, std::list<std::pair<std::string, int64_t>>::iterator> closed_by_key_;
};

std::string streak_key(const LiveEvent& gift);

}  // namespace tvx::live
