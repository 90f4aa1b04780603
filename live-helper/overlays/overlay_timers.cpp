/*
 * Turns gifts, live events and control commands into the state of five overlay features and sends
 * that state out. A gift is offered to the mission, the special event, the countdown, the jar and
 * the wheels in turn, while other live events reach just the wheel triggers. Changes go into the
 * member objects first, because overlay_state builds the published page from them. Three timers
 * carry work on between events: a tick while a clock runs, a delayed jar save, and one for a
 * wheel's turn and the pause after it. After stop() events are ignored and no timer is armed
 * again.
 */
#include "live-helper/overlays/overlay_timers.h"

#include <algorithm>
#include <chrono>

#include "live-helper/base/live_config.h"
#include "live-helper/events/event_bus.h"
#include "live-helper/events/steady_ms.h"
#include "live-helper/overlays/json_values.h"
#include "live-helper/store/data_folder.h"
#include "live-helper/store/gift_store.h"

namespace tvx::live {
namespace v = overlay_values;
namespace {
constexpr int64_t kJarTestPieces = 12;

json jar_settings(const json& preset) {
  const json& s = v::section(preset, "giftJar");
  std::string bar = v::text_at(s, "bar", 10), pos = v::text_at(s, "barPos", 10);
  double scale = s.contains("scale") && s["scale"].is_number() ? s["scale"].get<double>() : 1.0;
  // Written as a negated range so that NaN enters too: 5 becomes 3, 0.1 becomes 0.3, and NaN fails
  // both comparisons and becomes 1.0.
  if (!(scale >= 0.3 && scale <= 3)) scale = scale > 3 ? 3 : (scale < 0.3 ? 0.3 : 1.0);
  return json{{"enabled", v::flag_at(s, "enabled", false)},
              {"scale", scale},
              {"bar", bar == "top" || bar == "off" ? bar : "last"},
              {"barPos", pos == "bottom" ? pos : "top"}};
}

std::string countdown_style(const json& preset) {
  auto style = v::text_at(v::section(preset, "countdown"), "style", 10);
  return style == "style2" || style == "style3" ? style : "style1";
}
}  // namespace

OverlayTimers::OverlayTimers(boost::asio::io_context& io, EventBus& bus, LiveConfig& config, const GiftStore& gifts,
                             const DataFolder& folder, Log log, OverlayTimerOptions options)
    : bus_(bus), config_(config), gifts_(gifts), folder_(folder), log_(std::move(log)),
      options_(std::move(options)), tick_timer_(io), save_timer_(io), spin_timer_(io) {
  // Filled in once here, so the rest of the class calls both without testing for empty.
  if (!options_.clock) options_.clock = steady_ms;
  if (!options_.random) options_.random = system_random();
  if (auto text = folder_.read(kGiftJarFile, kMaxGiftJarFile)) jar_ = GiftJar::from_file(*text);
  bus_.on_gift([this](const FinishedGift& g) { on_gift(g); });
  bus_.on_live([this](const LiveEvent& e) { on_live(e); });
  config_.listeners.push_back([this] { on_config(); });
  // The listener hears later changes only, so the wheels of the preset already loaded are parsed
  // here.
  on_config();
}

OverlayTimers::~OverlayTimers() { stop(); }

void OverlayTimers::stop() {
  if (stopped_) return;
  // Set before the cancels: a wait that has already expired still runs its handler without an
  // error, and the tick and spin handlers then stop at this flag.
  stopped_ = true;
  // The cancelled save wait will not write, so a changed jar has to go to disk here.
  flush();
  tick_timer_.cancel();
  save_timer_.cancel();
  spin_timer_.cancel();
}

int64_t OverlayTimers::now() const { return options_.clock(); }

// Decides whether the shared tick goes on. The jar and the wheels are left out because they have
// timers of their own.
bool OverlayTimers::any_running() const { return countdown_.running() || mission_.active() || auction_.active(); }

void OverlayTimers::publish(const std::string& page, const json& message) const {
  if (hooks_.publish) hooks_.publish(page, message);
}

void OverlayTimers::run_actions(const std::vector<std::string>& ids, const std::string& viewer) {
  if (ids.empty()) return;
  if (!hooks_.run_actions) return log_("warn", "ยังไม่ได้เชื่อมระบบ Action — ข้าม " + std::to_string(ids.size()) + " Action");
  hooks_.run_actions(ids, viewer);
}

// ---- events from the stream ----

void OverlayTimers::on_gift(const FinishedGift& g) {
  if (stopped_) return;
  const auto& e = g.gift;
  const int64_t coins = e.diamonds * g.count;
  // One reading of the clock serves the mission, the auction, the countdown and the wheel
  // triggers, so they all judge the gift at the same moment.
  const int64_t t = now();
  const std::string gift_id = std::to_string(e.gift_id);
  const json& preset = config_.preset;

  if (auto end = mission_.add_coins(coins, t)) end_mission(*end);
  // Read from the preset at each gift: switching the feature off stops the counting from the next
  // gift, while an auction already started still runs to its end in on_tick.
  if (v::flag_at(v::section(preset, "specialEvent"), "enabled", false)) {
    auction_.add(e.user.unique_id, e.user.nickname, e.user.avatar, coins, t);
    publish("auction", overlay_state("auction"));
  }
  // If the gift ended the mission, end_mission has already published it; this sends the new state
  // of one that is still active.
  if (mission_.active()) publish("mission", overlay_state("mission"));
  if (countdown_.on_gift(gift_id, g.count, parse_countdown_rules(v::section(preset, "countdown")), t)) {
    // Ticking straight after the rules lets a gift that finishes the countdown announce
    // countdown-done now, in place of a plain update followed by the end one tick later.
    if (countdown_.tick(t)) {
      emit_countdown("countdown-done");
    } else {
      emit_countdown("countdown");
    }
  }
  if (jar_settings(preset)["enabled"].get<bool>()) {
    std::string icon = e.gift_icon;
    // The icon sent with the gift wins; the catalogue is asked only when the event has none.
    if (icon.empty())
      if (const json* known = gifts_.catalogue().find(e.gift_id)) icon = v::text_at(*known, "icon", 1024);
    jar_changed(jar_.drop({e.gift_id, icon, e.diamonds}, g.count, e.user.unique_id, e.user.nickname));
  }
  TriggerInput in;
  in.kind = TriggerInput::Kind::Gift;
  in.viewer = e.user.unique_id;
  in.gift_id = gift_id;
  in.count = g.count;
  queue_spins(triggers_.on_event(wheels_, in, t));
  arm_tick();
}

void OverlayTimers::on_live(const LiveEvent& e) {
  if (stopped_) return;
  TriggerInput in;
  in.viewer = e.user.unique_id;
  switch (e.kind) {
    case EventKind::Like:
      in.kind = TriggerInput::Kind::Like;
      in.count = e.like_count;
      in.total_likes = e.total_likes;
      break;
    case EventKind::Follow: in.kind = TriggerInput::Kind::Follow; break;
    case EventKind::Share: in.kind = TriggerInput::Kind::Share; break;
    case EventKind::Chat:
      in.kind = TriggerInput::Kind::Chat;
      in.comment = e.comment;
      break;
    // Clears the like counts and chat cooldowns for the next stream. Spins already queued, the jar
    // and running timers are left alone.
    case EventKind::StreamEnd: triggers_.reset(); return;
    default: return;
  }
  queue_spins(triggers_.on_event(wheels_, in, now()));
}

void OverlayTimers::on_config() {
  // This replaces every Wheel, so nothing may keep a pointer into wheels_ across a config change:
  // queued spins hold ids and a turning wheel holds copies.
  wheels_ = parse_wheels(config_.preset);
  publish_all();
}

// ---- the clock ----

void OverlayTimers::arm_tick() {
  // At most one tick wait exists at a time, so any code that may have started a clock can call
  // this freely.
  if (ticking_ || stopped_ || !any_running()) return;
  ticking_ = true;
  tick_timer_.expires_after(std::chrono::milliseconds(options_.tick_ms));
  tick_timer_.async_wait([this](const boost::system::error_code& ec) {
    // Cleared before on_tick, whose closing arm_tick would otherwise return early and end the
    // chain of ticks.
    ticking_ = false;
    if (!ec && !stopped_) on_tick();
  });
}

void OverlayTimers::on_tick() {
  const int64_t t = now();
  // The end is sent once as countdown-done; before that, a tick sends something only when
  // time_left differs from the value last sent.
  if (countdown_.tick(t)) {
    emit_countdown("countdown-done");
  } else if (countdown_.running() && countdown_.state(t).time_left != countdown_shown_) {
    emit_countdown("countdown");
  }
  if (auto end = mission_.tick(t)) end_mission(*end);
  if (auto done = auction_.tick(t)) {
    bus_.emit("auction-done", *done);
    log_("success", "Special Event จบแล้ว: " + (*done)["topic"].get<std::string>());
    publish("auction", overlay_state("auction"));
  }
  // Limits mission and auction updates to one per whole second: ticks at 12400 and 12600 ms both
  // give 12 and send once, and 13000 gives 13 and sends again.
  const int64_t second = t / 1000;
  if (second != timers_shown_ && (mission_.active() || auction_.active())) {
    timers_shown_ = second;
    if (mission_.active()) publish("mission", overlay_state("mission"));
    if (auction_.active()) publish("auction", overlay_state("auction"));
  }
  // Arms the next tick only while a clock is still active, so the chain stops by itself when the
  // last one ends.
  arm_tick();
}

void OverlayTimers::emit_countdown(const char* name) {
  const auto state = countdown_.state(now());
  // Remembered so that on_tick does not send the same remaining time again.
  countdown_shown_ = state.time_left;
  bus_.emit(name, countdown_json(state));
  publish("countdown", overlay_state("countdown"));
}

void OverlayTimers::end_mission(const MissionEnd& end) {
  bus_.emit("mission-done", mission_done_json(end));
  publish("mission", overlay_state("mission"));
  // An end caused by a reset is neither success nor failure, so it is not logged, but its event
  // and any actions it carries still go out.
  if (!end.reset) log_(end.success ? "success" : "warn", end.success ? "ภารกิจสำเร็จ!" : "ภารกิจล้มเหลว");
  run_actions(end.actions, "");
}

// ---- overlay pages ----

json OverlayTimers::overlay_state(const std::string& page) const {
  const int64_t t = now();
  const json& preset = config_.preset;
  json state;
  if (page == "countdown") {
    state = countdown_json(countdown_.state(t));
    state["style"] = countdown_style(preset);
  } else if (page == "mission") {
    state = mission_.view(t);
  } else if (page == "auction") {
    state = auction_.view(t);
  } else if (page == "giftJar") {
    state = jar_.contents();
    state["settings"] = jar_settings(preset);
    state["drop"] = last_drop_;
  } else if (page == "spin") {
    // The spin in progress is not part of queued, because next_spin takes it off the queue before
    // it starts.
    state = json{{"spinning", spinning_}, {"queued", spin_queue_.size()}};
    // The wheel at rest: the one spun last, else the first with slots.
    auto shown = std::find_if(wheels_.begin(), wheels_.end(), [&](const Wheel& w) { return w.id == last_wheel_id_; });
    // Reached when nothing has spun yet or the last wheel has left the preset.
    if (shown == wheels_.end())
      shown = std::find_if(wheels_.begin(), wheels_.end(), [](const Wheel& w) { return !w.items.empty(); });
    if (shown != wheels_.end()) state["wheel"] = wheel_view(*shown, preset);
    state["spin"] = last_spin_;
  } else {
    return nullptr;
  }
  state["type"] = "state";
  return state;
}

void OverlayTimers::publish_all() {
  for (const char* page : {"countdown", "mission", "auction", "giftJar", "spin"}) publish(page, overlay_state(page));
}

void OverlayTimers::add_snapshot(json& s) const {
  s["countdown"] = countdown_json(countdown_.state(now()));
  s["mission"] = json{{"active", mission_.active()}};
  s["auction"] = json{{"active", auction_.active()}};
}

// ---- gift jar ----

void OverlayTimers::jar_changed(const std::vector<JarPiece>& fallen) {
  json pieces = json::array();
  for (const auto& p : fallen) pieces.push_back({{"g", p.gift_id}, {"i", p.icon}, {"c", p.coins}});
  // Must be set before publishing, since overlay_state copies last_drop_ into the page's state.
  last_drop_ = json{{"seq", ++drop_seq_}, {"pieces", std::move(pieces)}};
  publish("giftJar", overlay_state("giftJar"));
  bus_.emit("giftJar", nullptr);
  jar_dirty_ = true;
  schedule_save();
}

void OverlayTimers::schedule_save() {
  // A waiting save is not pushed back by later changes, so a steady run of gifts cannot hold it
  // off: with the default delay, changes at 0, 300 and 900 ms share one write at 1000 ms.
  if (saving_ || stopped_) return;
  saving_ = true;
  save_timer_.expires_after(std::chrono::milliseconds(options_.save_delay_ms));
  save_timer_.async_wait([this](const boost::system::error_code& ec) {
    saving_ = false;
    if (!ec) flush();
  });
}

void OverlayTimers::flush() {
  if (!jar_dirty_) return;
  jar_dirty_ = false;
  if (auto error = folder_.write(kGiftJarFile, jar_.to_file())) log_("error", "บันทึกโหลแก้วไม่ได้: " + *error);
}

CommandResult OverlayTimers::jar_get() const { return CommandResult::success(jar_.figures()); }

CommandResult OverlayTimers::jar_test() {
  std::vector<const json*> usable;
  for (const auto& g : gifts_.catalogue().gifts()) usable.push_back(&g);
  // uniform_index needs at least one entry to choose from, so an empty catalogue has to be turned
  // away here.
  if (usable.empty()) return CommandResult::failure("ยังไม่มีรายการของขวัญ", kBadArgs);
  std::vector<JarPiece> fallen;
  for (int64_t i = 0; i < kJarTestPieces; ++i) {
    const json& g = *usable[uniform_index(usable.size(), options_.random)];
    auto piece = jar_.drop({v::whole_at(g, "id", 0, 0, INT64_MAX), v::text_at(g, "icon", 1024), gift_price(g)}, 1);
    // Gathered into one list so that the test gives the page a single drop with one sequence
    // number. The same gift may be drawn more than once.
    fallen.insert(fallen.end(), piece.begin(), piece.end());
  }
  jar_changed(fallen);
  return CommandResult::success();
}

CommandResult OverlayTimers::jar_test_gift(const json& args) {
  const int64_t id = v::whole_at(args, "giftId", 0, 0, INT64_MAX);
  // An id of 0 counts as missing and is answered as not found without asking the catalogue.
  const json* g = id > 0 ? gifts_.catalogue().find(id) : nullptr;
  if (!g) return CommandResult::failure("ไม่พบของขวัญนี้ในรายการ", kBadArgs);
  const int64_t count = v::whole_at(args, "count", 1, 1, 999);
  jar_changed(jar_.drop({id, v::text_at(*g, "icon", 1024), gift_price(*g)}, count));
  return CommandResult::success();
}

CommandResult OverlayTimers::jar_clear() {
  jar_.clear();
  jar_dirty_ = true;
  // Written at once, not after the usual delay, so a restart soon afterwards does not bring the
  // old pieces back.
  flush();
  // Replaces the previous drop, so a page that connects later is not handed pieces that are no
  // longer in the jar. The sequence number still rises, which marks the clearing as new.
  last_drop_ = json{{"seq", ++drop_seq_}, {"pieces", json::array()}, {"clear", true}};
  publish("giftJar", overlay_state("giftJar"));
  bus_.emit("giftJar", nullptr);
  return CommandResult::success();
}

// ---- mission, special event, countdown ----

CommandResult OverlayTimers::mission_start(const json& args) {
  auto parsed = parse_mission_args(args);
  // The parser gives either an error text or a finished setup, and a running mission is left
  // untouched when the arguments are bad.
  if (auto* error = std::get_if<std::string>(&parsed)) return CommandResult::failure(*error, kBadArgs);
  mission_.start(std::move(std::get<MissionSetup>(parsed)), now());
  publish("mission", overlay_state("mission"));
  arm_tick();
  return CommandResult::success({{"message", "เริ่มภารกิจแล้ว"}});
}

CommandResult OverlayTimers::mission_reset() {
  if (auto end = mission_.reset()) end_mission(*end);
  // Also covers a reset that returns no end, where end_mission has not published anything.
  publish("mission", overlay_state("mission"));
  return CommandResult::success();
}

CommandResult OverlayTimers::auction_start(const json& args) {
  // on_gift counts coins for the event only while this switch is on, so an auction started without
  // it would receive none.
  if (!v::flag_at(v::section(config_.preset, "specialEvent"), "enabled", false))
    return CommandResult::failure("เปิดใช้งาน Special Event ก่อน", kBadArgs);
  auto parsed = parse_auction_args(args);
  if (auto* error = std::get_if<std::string>(&parsed)) return CommandResult::failure(*error, kBadArgs);
  auction_.start(std::move(std::get<AuctionSetup>(parsed)), now());
  publish("auction", overlay_state("auction"));
  arm_tick();
  return CommandResult::success({{"message", "เริ่มกิจกรรมแล้ว"}});
}

CommandResult OverlayTimers::auction_reset() {
  // Unlike a mission reset, this emits no event for the end; the page just gets its new state.
  auction_.reset();
  publish("auction", overlay_state("auction"));
  return CommandResult::success();
}

CommandResult OverlayTimers::countdown_start(const json& args) {
  // For example, 1 hour, 30 minutes and 5 seconds give 3600 + 1800 + 5 = 5405 seconds.
  const int64_t total = v::whole_at(args, "hours", 0, 0, 99) * 3600 + v::whole_at(args, "minutes", 0, 0, 59) * 60 +
                        v::whole_at(args, "seconds", 0, 0, 59);
  if (total <= 0) return CommandResult::failure("ตั้งเวลานับถอยหลังก่อน", kBadArgs);
  countdown_.start(total, now());
  emit_countdown("countdown");
  arm_tick();
  return CommandResult::success(countdown_json(countdown_.state(now())));
}

CommandResult OverlayTimers::countdown_reset() {
  countdown_.reset();
  emit_countdown("countdown");
  return CommandResult::success();
}

// ---- Spin Roulette ----

CommandResult OverlayTimers::spin_test(const json& args) {
  const auto id = v::text_at(args, "spinId", 64);
  auto it = std::find_if(wheels_.begin(), wheels_.end(), [&](const Wheel& w) { return w.id == id; });
  if (id.empty() || it == wheels_.end()) return CommandResult::failure("ไม่พบวงล้อนี้ใน Preset ที่ใช้งานอยู่", kBadArgs);
  if (it->items.empty()) return CommandResult::failure("วงล้อนี้ยังไม่มีช่อง — ใส่ Action หรือคะแนน Win ก่อน", kBadArgs);
  // Checked here so that the caller gets BUSY; queue_spins would only log the overflow and drop
  // the spin.
  if (spin_queue_.size() >= kMaxQueuedSpins) return CommandResult::failure("คิววงล้อเต็ม — รอให้หมุนเสร็จก่อน", "BUSY");
  // The viewer is empty because nobody on the stream caused this spin. It waits its turn behind
  // those already queued.
  queue_spins({{id, ""}});
  return CommandResult::success();
}

void OverlayTimers::queue_spins(std::vector<SpinRequest> spins) {
  for (auto& s : spins) {
    // With 98 waiting and 5 new requests, 2 are taken and the other 3 are dropped under a single
    // warning.
    if (spin_queue_.size() >= kMaxQueuedSpins) {
      log_("warn", "คิววงล้อเต็ม — ข้ามการหมุนที่เกิน");
      break;
    }
    spin_queue_.push_back(std::move(s));
  }
  // While a wheel is turning or pausing, its own timer calls next_spin, so starting another here
  // would cut that spin short.
  if (!spinning_) next_spin();
}

void OverlayTimers::next_spin() {
  // Requests whose wheel is gone or has no slots left are skipped; the loop returns at the first
  // one that can spin.
  while (!spin_queue_.empty() && !stopped_) {
    const SpinRequest request = spin_queue_.front();
    spin_queue_.pop_front();
    // The preset may have changed while it waited: the wheel as it is now spins.
    auto it = std::find_if(wheels_.begin(), wheels_.end(), [&](const Wheel& w) { return w.id == request.wheel_id; });
    if (it == wheels_.end() || it->items.empty()) continue;
    // The result is drawn before the turn begins and its index goes to the page, so the slot shown
    // is the one land_spin carries out.
    const std::size_t index = uniform_index(it->items.size(), options_.random);
    // Copied because a config change during the turn may replace wheels_; the viewer still gets
    // the item that was drawn.
    const WheelItem item = it->items[index];
    const std::string name = it->name;
    // Stays true through the turn and the pause, so with the defaults queued spins start about
    // 6000 + 1500 = 7500 ms apart.
    spinning_ = true;
    last_wheel_id_ = it->id;
    last_spin_ = json{{"seq", ++spin_seq_}, {"wheel", wheel_view(*it, config_.preset)}, {"index", index},
                      {"spinMs", options_.spin_ms}, {"viewer", request.viewer}};
    publish("spin", overlay_state("spin"));
    spin_timer_.expires_after(std::chrono::milliseconds(options_.spin_ms));
    spin_timer_.async_wait([this, item, name, viewer = request.viewer](const boost::system::error_code& ec) {
      if (ec || stopped_) return;
      land_spin(item, name, viewer);
      // The same timer serves the pause, so one cancel in stop() covers whichever wait is pending.
      spin_timer_.expires_after(std::chrono::milliseconds(options_.spin_gap_ms));
      spin_timer_.async_wait([this](const boost::system::error_code& ec2) {
        spinning_ = false;
        if (!ec2) next_spin();
      });
    });
    return;
  }
}

void OverlayTimers::land_spin(const WheelItem& item, const std::string& wheel_name, const std::string& viewer) {
  const std::string who = viewer.empty() ? std::string() : " (" + viewer + ")";
  if (item.is_win) {
    // std::to_string writes a minus sign but no plus, so only positive values get one added: 5
    // reads +5 and -3 stays -3.
    log_("success", "วงล้อ " + wheel_name + who + ": " + (item.value > 0 ? "+" : "") + std::to_string(item.value) + " Win");
    if (hooks_.add_win) {
      hooks_.add_win(item.value);
    } else {
      log_("warn", "ยังไม่ได้เชื่อมตัวนับ WIN — ข้ามคะแนนจากวงล้อ");
    }
  } else {
    log_("success", "วงล้อ " + wheel_name + who + ": Action");
    run_actions({item.action_id}, viewer);
  }
}

}  // namespace tvx::live
