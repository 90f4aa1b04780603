#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "live-helper/events/dedupe.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/gift_streaks.h"
#include "live-helper/events/log_ring.h"
#include "live-helper/events/stream_stats.h"

namespace tvx::live {

class GiftStore;
class SeenMessages;

// The TikTok connection's state as the pages show it.
struct LiveStatus {
  std::string state = "idle";  // idle, connecting, connected, not_live, error
  std::string username;
  std::string message;
};
json status_json(const LiveStatus& s);

// Every source hands its events here (on the io_context thread): clean-up of outside values,
// de-duplication, gift streaks, stats, log, and the helper events on the bus.
class Pipeline {
 public:
  Pipeline(boost::asio::io_context& io, EventBus& bus, const GiftStore& gifts);

  void ingest(LiveEvent e);
  // Message ids outlive the process in `store`: a room's ids are restored when the room is
  // set, and every new id is saved shortly after it arrives.
  void keep_seen(SeenMessages* store) { seen_ = store; }
  void set_status(LiveStatus s);
  // Room facts from the source: a new room starts fresh figures.
  void set_room(const std::string& room_id, const std::string& title, int64_t started_at_ms,
                int64_t viewers);
  // A log line for the streamer: type is gift/like/.../info/warn/error/success.
  void log(std::string type, std::string text);
  // Ends every open streak now (disconnect, stream end).
  void finish_streaks();

  const LiveStatus& status() const { return status_; }
  const StreamStats& stats() const { return stats_; }
  json logs_json() const { return logs_.to_json(); }
  uint64_t ingested() const { return ingested_; }
  uint64_t duplicates() const { return duplicates_; }

 private:
  void finish(const FinishedGift& f);
  void add_log(json entry);
  void stats_changed();
  void emit_stats();
  void arm_streak_timer();
  void on_streak_timer();
  void reset_figures();
  void restore_seen(const std::string& room_id);
  void remember_seen(const LiveEvent& e);

  EventBus& bus_;
  const GiftStore& gifts_;
  Deduper dedupe_;
  GiftStreaks streaks_;
  StreamStats stats_;
  LogRing logs_;
  LiveStatus status_;
  std::string room_id_;
  uint64_t ingested_ = 0;
  uint64_t duplicates_ = 0;

  boost::asio::steady_timer stats_timer_;
  bool stats_pending_ = false;
  std::chrono::steady_clock::time_point last_stats_{};
  SeenMessages* seen_ = nullptr;
  std::string seen_room_;  // the room whose ids were restored
  boost::asio::steady_timer seen_timer_;
  bool seen_pending_ = false;
  boost::asio::steady_timer streak_timer_;
  std::optional<int64_t> streak_deadline_;
};

// Clamps counts and prices and cuts texts of an event from outside.
void sanitize(LiveEvent& e, int64_t now_epoch_ms);
int64_t epoch_ms_now();

}  // namespace tvx::live
