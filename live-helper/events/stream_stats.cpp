/*
 * Keeps a stream's running figures and renders them as JSON. Events go through apply, which raises
 * a counter or takes over a reported figure, while gift amounts come in separately through
 * add_gifts. Both return a flag that tells the caller whether to treat the figures as changed.
 * stats_json then reads the whole struct and formats the start time through iso_time_utc.
 */
#include "live-helper/events/stream_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "live-helper/events/limits.h"

namespace tvx::live {
namespace {

int64_t saturating_add(int64_t a, int64_t b) {
  // The test subtracts from the maximum instead of adding first, because signed overflow is
  // undefined. Only the upper end is guarded, which suffices for increments of zero or more.
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

}  // namespace

void StreamStats::set_viewers(int64_t n) {
  // A negative count is stored as 0, and the peak never drops below the current figure.
  viewers = std::max<int64_t>(0, n);
  peak_viewers = std::max(peak_viewers, viewers);
}

bool StreamStats::add_gifts(int64_t count, int64_t price) {
  if (count <= 0) return false;
  gifts = saturating_add(gifts, count);
  diamonds = saturating_add(diamonds, count * std::clamp<int64_t>(price, 0, limits::kMaxGiftPrice));
  return true;
}

bool StreamStats::apply(const LiveEvent& e) {
  switch (e.kind) {
    case EventKind::Like: {
      // The source's running total is the truth when it sends one; simulated likes have none.
      const int64_t before = likes;
      if (e.total_likes > 0) {
        // A total that arrives late and is lower must not pull the figure back: with 120 likes, a
        // total of 100 leaves 120 and returns false.
        likes = std::max(likes, e.total_likes);
      } else {
        likes = saturating_add(likes, std::clamp<int64_t>(e.like_count, 0, limits::kMaxLikeCount));
      }
      return likes != before;
    }
    case EventKind::Chat: chats = saturating_add(chats, 1); return true;
    case EventKind::Follow: follows = saturating_add(follows, 1); return true;
    case EventKind::Share: shares = saturating_add(shares, 1); return true;
    case EventKind::Join: joins = saturating_add(joins, 1); return true;
    case EventKind::Viewers: {
      const int64_t before = viewers;
      set_viewers(e.viewers);
      return viewers != before;
    }
    case EventKind::Gift:
    case EventKind::StreamEnd: return false;
  }
  return false;
}

std::string iso_time_utc(int64_t epoch_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> tp{milliseconds{epoch_ms}};
  // floor rounds towards the earlier day, also before 1970, so the time of day below is never
  // negative: -1 ms gives 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()),
                static_cast<int>(hms.subseconds().count()));
  return buf;
}

json stats_json(const StreamStats& s) {
  return json{{"viewers", s.viewers},
              {"peakViewers", s.peak_viewers},
              {"diamonds", s.diamonds},
              {"gifts", s.gifts},
              {"likes", s.likes},
              {"chats", s.chats},
              {"follows", s.follows},
              {"shares", s.shares},
              {"joins", s.joins},
              {"startedAt", s.started_at_ms > 0 ? json(iso_time_utc(s.started_at_ms)) : json(nullptr)},
              {"title", s.title}};
}

}  // namespace tvx::live
