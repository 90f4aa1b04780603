/*
 * Turns preset wheels and live events into spin requests, and supplies the fair draw and the JSON
 * view of a wheel. parse_wheels keeps the triggers and items that pass its checks;
 * WheelTriggers::on_event matches one event against them and returns one request per spin, grouped
 * by wheel. Like totals and chat times persist between its calls until reset, so the result
 * depends on the events that came before. uniform_index and wheel_view both work on slot
 * positions, which stay those of the parsed item list.
 */
#include "live-helper/overlays/spin_wheel.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "live-helper/overlays/json_values.h"

namespace tvx::live {
namespace v = overlay_values;
namespace {
constexpr std::size_t kMaxWheels = 100;
constexpr std::size_t kMaxTriggers = 100;
constexpr std::size_t kMaxItems = 200;
constexpr std::size_t kMaxCooldownEntries = 20000;
constexpr std::size_t kMaxViewers = 50000;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string first_word(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_first_of(" \t\r\n", b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// How many multiples of `step` lie in (before, after].
int64_t multiples_crossed(int64_t before, int64_t after, int64_t step) {
  // Integer division counts the multiples up to each end: from 40 to 120 with step 50 gives 2 - 0
  // = 2, for 50 and 100. Landing on 50 counts at once, and starting from 50 doesn't count it
  // again.
  if (step <= 0 || after <= before) return 0;
  return after / step - before / step;
}
}  // namespace

std::vector<Wheel> parse_wheels(const json& preset) {
  std::vector<Wheel> wheels;
  if (!preset.is_object() || !preset.contains("spinRoulettes") || !preset["spinRoulettes"].is_array()) return wheels;
  for (const auto& w : preset["spinRoulettes"]) {
    if (wheels.size() >= kMaxWheels) break;
    Wheel wheel;
    wheel.id = v::text_at(w, "id", 64);
    // Spin requests name their wheel by id, so a wheel without one is dropped.
    if (wheel.id.empty()) continue;
    wheel.name = v::text_at(w, "name", 160);
    if (w.contains("triggers") && w["triggers"].is_array()) {
      for (const auto& t : w["triggers"]) {
        if (wheel.triggers.size() >= kMaxTriggers) break;
        if (!t.is_object() || !v::flag_at(t, "enabled", true)) continue;
        WheelTrigger trigger;
        trigger.id = v::text_at(t, "id", 64);
        trigger.type = v::text_at(t, "type", 20);
        if (trigger.type == "gift") {
          trigger.gift_id = v::text_at(t, "giftId", 40);
          if (trigger.gift_id.empty()) continue;
        } else if (trigger.type == "like") {
          trigger.count = v::whole_at(t, "count", 50, 1, 1'000'000);
        } else if (trigger.type == "like_shared") {
          trigger.count = v::whole_at(t, "count", 1000, 1, 10'000'000);
        } else if (trigger.type == "chat_cmd") {
          // Reduced the same way as the chat text in on_event, so "!Spin now" in the preset
          // matches a viewer's "!spin".
          trigger.command = lower(first_word(v::text_at(t, "command", 160)));
          if (trigger.command.empty()) trigger.command = "!spin";
          trigger.cooldown_s = v::whole_at(t, "cooldown", 0, 0, 3600);
        } else if (trigger.type != "follow" && trigger.type != "share") {
          continue;
        }
        // The id is part of the cooldown key, so triggers without one get a numbered id from the
        // count kept so far: the third kept trigger of wheel "w1" becomes "w1:2".
        if (trigger.id.empty()) trigger.id = wheel.id + ":" + std::to_string(wheel.triggers.size());
        wheel.triggers.push_back(std::move(trigger));
      }
    }
    if (w.contains("items") && w["items"].is_array()) {
      for (const auto& i : w["items"]) {
        if (wheel.items.size() >= kMaxItems) break;
        if (!i.is_object()) continue;
        WheelItem item;
        item.id = v::text_at(i, "id", 64);
        const auto type = v::text_at(i, "type", 20);
        if (type == "win") {
          item.is_win = true;
          item.value = v::whole_at(i, "value", 0, -1'000'000, 1'000'000);
          // A win of zero changes nothing. Skipped items leave no gap, so slot positions count
          // only the kept ones.
          if (item.value == 0) continue;
        } else if (type == "action") {
          item.action_id = v::text_at(i, "actionId", 64);
          if (item.action_id.empty()) continue;
        } else {
          continue;
        }
        wheel.items.push_back(std::move(item));
      }
    }
    // A wheel left without items is still listed; on_event passes over it.
    wheels.push_back(std::move(wheel));
  }
  return wheels;
}

std::vector<SpinRequest> WheelTriggers::on_event(const std::vector<Wheel>& wheels, const TriggerInput& in,
                                                 int64_t now_ms) {
  using Kind = TriggerInput::Kind;
  std::vector<SpinRequest> spins;
  int64_t viewer_before = 0, viewer_after = 0, stream_before = 0, stream_after = 0;
  if (in.kind == Kind::Like) {
    const int64_t likes = std::clamp<int64_t>(in.count, 0, 1'000'000);
    // Bounds memory: when a new viewer arrives at a full table, all counts are dropped and
    // everyone starts again from zero.
    if (viewer_likes_.size() >= kMaxViewers && !viewer_likes_.count(in.viewer)) viewer_likes_.clear();
    auto& mine = viewer_likes_[in.viewer];
    viewer_before = mine;
    viewer_after = mine = std::min<int64_t>(mine + likes, 4'000'000'000'000LL);
    // The stored total never falls. From 900 with 15 likes, a source total of 1010 gives 1010 and
    // crosses 1000, while a source total of 0 gives 915.
    stream_before = stream_likes_;
    // The source's running total is the truth when it sends one; otherwise likes add up.
    stream_likes_ = in.total_likes > stream_likes_ ? std::min<int64_t>(in.total_likes, 4'000'000'000'000LL)
                                                   : std::min<int64_t>(stream_likes_ + likes, 4'000'000'000'000LL);
    stream_after = stream_likes_;
  }
  const std::string word = in.kind == Kind::Chat ? lower(first_word(in.comment)) : std::string();
  if (last_chat_ms_.size() > kMaxCooldownEntries) last_chat_ms_.clear();

  for (const auto& wheel : wheels) {
    if (wheel.items.empty()) continue;
    int64_t times = 0;
    for (const auto& t : wheel.triggers) {
      if (in.kind == Kind::Gift && t.type == "gift" && t.gift_id == in.gift_id) {
        // A gift event is worth at least one spin, even with a count of zero.
        times += std::max<int64_t>(in.count, 1);
      } else if (in.kind == Kind::Like && t.type == "like") {
        times += multiples_crossed(viewer_before, viewer_after, t.count);
      } else if (in.kind == Kind::Like && t.type == "like_shared") {
        times += multiples_crossed(stream_before, stream_after, t.count);
      } else if ((in.kind == Kind::Follow && t.type == "follow") || (in.kind == Kind::Share && t.type == "share")) {
        times += 1;
      } else if (in.kind == Kind::Chat && t.type == "chat_cmd" && !word.empty() && word == t.command) {
        const auto key = t.id + "\n" + in.viewer;
        auto it = last_chat_ms_.find(key);
        // The cooldown runs per trigger and viewer. A refused command leaves the stored time
        // alone, so repeating it doesn't extend the wait: with 30 s and a spin at 10000 ms, 39999
        // is refused and 40000 spins.
        if (t.cooldown_s > 0 && it != last_chat_ms_.end() && now_ms - it->second < t.cooldown_s * 1000) continue;
        last_chat_ms_[key] = now_ms;
        times += 1;
      }
      // Capped after each trigger that adds spins, so the limit covers one wheel's triggers
      // together; another wheel matched by the same event has its own count.
      times = std::min(times, kMaxSpinsPerEvent);
    }
    for (int64_t i = 0; i < times; ++i) spins.push_back({wheel.id, in.viewer});
  }
  return spins;
}

// Later likes count towards their multiples from zero again, and running chat cooldowns end.
void WheelTriggers::reset() {
  viewer_likes_.clear();
  stream_likes_ = 0;
  last_chat_ms_.clear();
}

RandomBytes system_random() {
  return [](unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) {
      // Without a working generator a fair draw is impossible; nothing sensible can go on.
      std::abort();
    }
  };
}

std::size_t uniform_index(std::size_t n, const RandomBytes& random) {
  // Zero has no slot to pick, and a 32-bit draw can't reach slots beyond 2^32.
  if (n == 0 || n > (std::size_t{1} << 32)) throw std::invalid_argument("uniform_index: n out of range");
  if (n == 1) return 0;
  const uint64_t range = uint64_t{1} << 32;
  // For n = 6 the remainder is 4, so the four highest draws are thrown away and each slot keeps
  // equally many. Fewer than half of all draws are ever rejected, so the loop soon ends.
  const uint64_t limit = range - range % n;  // draws at or above this would favour low slots
  for (;;) {
    unsigned char b[4];
    random(b, sizeof b);
    const uint64_t r = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
    if (r < limit) return static_cast<std::size_t>(r % n);
  }
}

json wheel_view(const Wheel& wheel, const json& preset) {
  std::map<std::string, std::string> action_names;
  if (preset.is_object() && preset.contains("actions") && preset["actions"].is_array()) {
    for (const auto& a : preset["actions"]) {
      const auto id = v::text_at(a, "id", 64);
      // When two actions share an id, the later name wins.
      if (!id.empty()) action_names[id] = v::text_at(a, "name", 160);
    }
  }
  json items = json::array();
  // Every item yields exactly one entry, in order, so an index drawn over wheel.items points at
  // the same slot here. A positive win gets its plus sign added, as in "+5 Win"; a negative number
  // brings its own minus.
  for (const auto& item : wheel.items) {
    if (item.is_win) {
      items.push_back({{"kind", "win"}, {"value", item.value},
                       {"label", (item.value > 0 ? "+" : "") + std::to_string(item.value) + " Win"}});
    } else {
      auto it = action_names.find(item.action_id);
      // An action that is gone from the preset or has no name still needs a label on its slot.
      items.push_back({{"kind", "action"}, {"label", it != action_names.end() && !it->second.empty() ? it->second : "Action"}});
    }
  }
  return json{{"id", wheel.id}, {"name", wheel.name}, {"items", items}};
}

}  // namespace tvx::live
