#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "live-helper/base/router.h"
#include "live-helper/overlays/coin_mission.h"
#include "live-helper/overlays/countdown.h"
#include "live-helper/overlays/gift_jar.h"
#include "live-helper/overlays/overlay_hooks.h"
#include "live-helper/overlays/auction.h"
#include "live-helper/overlays/spin_wheel.h"

namespace tvx::live {

class DataFolder;
class EventBus;
class GiftStore;
struct LiveConfig;
struct FinishedGift;
struct LiveEvent;

struct OverlayTimerOptions {
  std::function<int64_t()> clock;  // steady milliseconds; the steady clock when empty
  RandomBytes random;              // the system's generator when empty
  int64_t tick_ms = 200;           // how often running timers are looked at
  int64_t spin_ms = 6000;          // a wheel's turn on the overlay before its item runs
  int64_t spin_gap_ms = 1500;      // pause between two queued spins
  int64_t save_delay_ms = 1000;    // the jar is written at most this often
};

// Countdown, Coin Mission, Special Event, Gift Jar and Spin Roulette on the helper's
// io_context: fed by finished gifts and live events from the bus, driven by commands, telling
// the pages through bus events and the overlays through the publish hook.
class OverlayTimers {
 public:
  using Log = std::function<void(std::string type, std::string text)>;
  static constexpr std::size_t kMaxQueuedSpins = 100;

  OverlayTimers(boost::asio::io_context& io, EventBus& bus, LiveConfig& config, const GiftStore& gifts,
                const DataFolder& folder, Log log, OverlayTimerOptions options = {});
  ~OverlayTimers();
  OverlayTimers(const OverlayTimers&) = delete;
  OverlayTimers& operator=(const OverlayTimers&) = delete;

  void set_hooks(OverlayHooks hooks) { hooks_ = std::move(hooks); }

  // Control commands (commands/overlay_timer_commands.cpp registers them).
  CommandResult jar_get() const;
  CommandResult jar_test();
  CommandResult jar_test_gift(const json& args);
  CommandResult jar_clear();
  CommandResult mission_start(const json& args);
  CommandResult mission_reset();
  CommandResult auction_start(const json& args);
  CommandResult auction_reset();
  CommandResult countdown_start(const json& args);
  CommandResult countdown_reset();
  CommandResult spin_test(const json& args);

  // The snapshot's `countdown`, `mission` {active}, `auction` {active}.
  void add_snapshot(json& snapshot) const;
  // The whole state of an overlay page of this id, {type:"state", ...}; every publish sends
  // it. The jar's carries `drop` {seq, pieces, clear?}, the wheel's `spin` {seq, wheel, index,
  // spinMs, viewer}. Null for ids that are not ours.
  json overlay_state(const std::string& page) const;
  // Sends every page its state again (settings changed).
  void publish_all();
  // Writes the jar now if it changed (shutdown).
  void flush();
  void stop();

 private:
  void on_gift(const FinishedGift& g);
  void on_live(const LiveEvent& e);
  void on_config();
  void arm_tick();
  void on_tick();
  void end_mission(const MissionEnd& end);
  void emit_countdown(const char* name);
  void publish(const std::string& page, const json& message) const;
  void jar_changed(const std::vector<JarPiece>& fallen);
  void schedule_save();
  void queue_spins(std::vector<SpinRequest> spins);
  void next_spin();
  void land_spin(const WheelItem& item, const std::string& wheel_name, const std::string& viewer);
  void run_actions(const std::vector<std::string>& ids, const std::string& viewer);
  int64_t now() const;
  bool any_running() const;

  EventBus& bus_;
  LiveConfig& config_;
  const GiftStore& gifts_;
  const DataFolder& folder_;
  Log log_;
  OverlayTimerOptions options_;
  OverlayHooks hooks_;

  Countdown countdown_;
  int64_t countdown_shown_ = -1;
  CoinMission mission_;
  Auction auction_;
  int64_t timers_shown_ = -1;  // the whole second last sent to the mission / auction overlays
  GiftJar jar_;
  bool jar_dirty_ = false;
  std::vector<Wheel> wheels_;
  WheelTriggers triggers_;
  std::deque<SpinRequest> spin_queue_;
  bool spinning_ = false;
  // Whole states carry the latest drop and spin with a sequence number, so a page animates
  // each once and a page that (re)connects draws the jar and the wheel as they are.
  json last_drop_ = nullptr;
  json last_spin_ = nullptr;
  int64_t drop_seq_ = 0;
  int64_t spin_seq_ = 0;
  std::string last_wheel_id_;

  boost::asio::steady_timer tick_timer_;
  boost::asio::steady_timer save_timer_;
  boost::asio::steady_timer spin_timer_;
  bool ticking_ = false;
  bool saving_ = false;
  bool stopped_ = false;
};

}  // namespace tvx::live
