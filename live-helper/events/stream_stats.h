#pragma once
#include <cstdint>
#include <string>

#include "core/json.h"
#include "live-helper/events/live_event.h"

namespace tvx::live {

// The stream's figures as the live page shows them.
struct StreamStats {
  int64_t viewers = 0;
  int64_t peak_viewers = 0;
  int64_t diamonds = 0;
  int64_t gifts = 0;
  int64_t likes = 0;
  int64_t chats = 0;
  int64_t follows = 0;
  int64_t shares = 0;
  int64_t joins = 0;
  int64_t started_at_ms = 0;  // 0 = unknown
  std::string title;

  // Counts one (already de-duplicated) event; gifts are counted through add_gifts because a
  // streak step only adds what is new. Returns whether a figure changed.
  bool apply(const LiveEvent& e);
  bool add_gifts(int64_t count, int64_t price);
  void set_viewers(int64_t n);
};

// {viewers, peakViewers, diamonds, gifts, likes, chats, follows, shares, joins, startedAt, title};
// `startedAt` is an ISO time in UTC or null.
json stats_json(const StreamStats& s);
std::string iso_time_utc(int64_t epoch_ms);

}  // namespace tvx::live
