#include "live-helper/events/pipeline.h"

#include <algorithm>

#include "live-helper/events/event_json.h"
#include "live-helper/events/limits.h"
#include "live-helper/events/steady_ms.h"
#include "live-helper/store/gift_store.h"
#include "live-helper/store/seen_messages.h"

namespace tvx::live {
namespace {

void cut(std::string& s) {
  if (s.size() <= limits::kMaxText) return;
  // Cut on a UTF-8 character boundary so the page never gets half a character.
  std::size_t n = limits::kMaxText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  // A three-byte character on bytes 498 to 500 is dropped whole: s[500] and s[499] are
  // continuation bytes, so n ends at 498.
  s.resize(n);
}

// What identifies a message for de-duplication: the source's id, or for a message the source
// sent without one (id 0) but with its own time, what it says and when. A replayed batch
// brings such a message again unchanged; two real messages differ at least in their time.
// Simulated events, and messages without the source's time, are always new.
std::string dedupe_key(const LiveEvent& e, bool source_time) {
  if (!e.msg_id.empty() || e.simulated || !source_time) return e.msg_id;
  std::string key = "~" + std::to_string(static_cast<int>(e.kind)) + "|" + std::to_string(e.ts_ms) + "|" +
                    e.room_id + "|" + e.user.user_id + "|" + e.user.unique_id + "|" + std::to_string(e.gift_id) + "|" +
                    std::to_string(e.repeat_count) + "|" + e.group_id + "|" + std::to_string(e.like_count) + "|" +
                    std::to_string(e.total_likes) + "|" + std::to_string(e.viewers) + "|";
  return key + e.comment;
}

}  // namespace

int64_t epoch_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void sanitize(LiveEvent& e, int64_t now) {
  for (std::string* s : {&e.msg_id, &e.room_id, &e.user.user_id, &e.user.unique_id, &e.user.nickname,
                         &e.user.avatar, &e.gift_name, &e.gift_icon, &e.group_id, &e.comment}) {
    cut(*s);
  }
  if (e.ts_ms <= 0) e.ts_ms = now;
  e.repeat_count = std::clamp<int64_t>(e.repeat_count, 1, limits::kMaxGiftCount);
  e.diamonds = std::clamp<int64_t>(e.diamonds, 0, limits::kMaxGiftPrice);
  e.like_count = std::clamp<int64_t>(e.like_count, 0, limits::kMaxLikeCount);
  e.total_likes = std::max<int64_t>(0, e.total_likes);
  e.viewers = std::max<int64_t>(0, e.viewers);
}

json status_json(const LiveStatus& s) {
  return json{{"state", s.state}, {"username", s.username}, {"message", s.message}};
}

Pipeline::Pipeline(boost::asio::io_context& io, EventBus& bus, const GiftStore& gifts)
    : bus_(bus), gifts_(gifts), dedupe_(limits::kDedupeWindow),
      streaks_(limits::kStreakIdle.count(), limits::kMaxOpenStreaks), logs_(limits::kLogEntries),
      stats_timer_(io), seen_timer_(io), streak_timer_(io) {}

void Pipeline::ingest(LiveEvent e) {
  const bool source_time = e.ts_ms > 0;
  sanitize(e, epoch_ms_now());
  if (!dedupe_.first_time(dedupe_key(e, source_time))) {
    ++duplicates_;
    return;
  }
  remember_seen(e);
  ++ingested_;
  bus_.publish_live(e);
  const auto& catalogue = gifts_.catalogue();
  bus_.emit("tiktok", tiktok_event_json(e, catalogue));
  if (e.kind == EventKind::Gift) {
    auto step = streaks_.on_gift(e, steady_ms());
    int64_t price = e.diamonds;
    if (price <= 0) {
      if (const json* g = catalogue.find(e.gift_id)) price = gift_price(*g);
    }
    if (stats_.add_gifts(step.added, price)) stats_changed();
    if (step.finished) finish(*step.finished);
    arm_streak_timer();
    return;
  }
  if (stats_.apply(e)) stats_changed();
  if (e.kind == EventKind::StreamEnd) finish_streaks();
  if (auto entry = log_entry_for(e)) add_log(std::move(*entry));
}

void Pipeline::finish(const FinishedGift& f) {
  bus_.publish_gift(f);
  bus_.emit("smart-gift", smart_gift_json(f, gifts_.catalogue()));
  add_log(log_entry_for(f, gifts_.catalogue()));
}

void Pipeline::finish_streaks() {
  for (const auto& f : streaks_.finish_all()) finish(f);
  // The cancelled handler returns early without clearing streak_deadline_, so it is cleared here;
  // a stale one would keep arm_streak_timer from setting a new wait.
  streak_timer_.cancel();
  streak_deadline_.reset();
}

void Pipeline::add_log(json entry) {
  bus_.emit("log", entry);
  logs_.push(std::move(entry));
}

void Pipeline::log(std::string type, std::string text) {
  add_log(log_entry(std::move(type), std::move(text), epoch_ms_now()));
}

void Pipeline::set_status(LiveStatus s) {
  if (!s.username.empty() && s.username != status_.username) reset_figures();
  if (s.state != "connected" && status_.state == "connected") finish_streaks();
  status_ = std::move(s);
  bus_.emit("status", status_json(status_));
}

void Pipeline::set_room(const std::string& room_id, const std::string& title, int64_t started_at_ms,
                        int64_t viewers) {
  if (!room_id.empty() && !room_id_.empty() && room_id != room_id_) reset_figures();
  if (!room_id.empty()) room_id_ = room_id;
  restore_seen(room_id);
  stats_.title = title.substr(0, limits::kMaxText);
  if (started_at_ms > 0) stats_.started_at_ms = started_at_ms;
  if (viewers > 0) stats_.set_viewers(viewers);
  stats_changed();
}

void Pipeline::restore_seen(const std::string& room_id) {
  if (!seen_ || room_id.empty() || room_id == seen_room_) return;
  seen_room_ = room_id;
  for (const auto& id : seen_->ids_of(room_id)) dedupe_.first_time(id);
}

void Pipeline::remember_seen(const LiveEvent& e) {
  if (!seen_ || e.simulated || e.msg_id.empty()) return;
  const std::string& room = e.room_id.empty() ? seen_room_ : e.room_id;
  if (room.empty()) return;
  restore_seen(room);
  seen_->remember(room, e.msg_id);
  if (seen_pending_) return;
  // A burst of messages is one write; a crash loses at most this much of the record.
  seen_pending_ = true;
  seen_timer_.expires_after(limits::kSeenSaveDelay);
  seen_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    seen_pending_ = false;
    seen_->save();
  });
}

void Pipeline::reset_figures() {
  finish_streaks();
  stats_ = StreamStats{};
  room_id_.clear();
  stats_changed();
}

void Pipeline::stats_changed() {
  // Later changes ride along, because emit_stats reads stats_ when the timer fires.
  if (stats_pending_) return;
  stats_pending_ = true;
  const auto due = last_stats_ + limits::kStatsInterval;
  // Last sent at 1000 ms, a change at 1100 goes out at 1250, one at 2000 right away.
  stats_timer_.expires_at(std::max(due, std::chrono::steady_clock::now()));
  stats_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    emit_stats();
  });
}

void Pipeline::emit_stats() {
  stats_pending_ = false;
  last_stats_ = std::chrono::steady_clock::now();
  bus_.emit("stats", stats_json(stats_));
}

void Pipeline::arm_streak_timer() {
  auto next = streaks_.next_deadline();
  if (!next) return;
  // If the streak has moved on since, that wake-up finds nothing to expire and arms again.
  if (streak_deadline_ && *streak_deadline_ <= *next) return;  // an earlier wake-up is set
  streak_deadline_ = next;
  const auto wait = std::chrono::milliseconds(std::max<int64_t>(0, *next - steady_ms()));
  streak_timer_.expires_after(wait);
  streak_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    on_streak_timer();
  });
}

void Pipeline::on_streak_timer() {
  streak_deadline_.reset();
  for (const auto& f : streaks_.expire(steady_ms())) finish(f);
  arm_streak_timer();
}

}  // namespace tvx::live
