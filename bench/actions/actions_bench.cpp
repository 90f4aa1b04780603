// Matching throughput on one thread: see bench/actions/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "live-helper/actions/matcher.h"
#include "live-helper/actions/preset_rules.h"

using namespace tvx::live;
using namespace tvx::live::actions;
using tvx::json;

namespace {

// Times a Matcher over a generated stream twice, once with a preset of 200 actions and 200 events
// and once with no rules set, so that the ratio shows what the rules cost above the bare loop. The
// preset is first compiled repeatedly for an average read time, and the stream is built in full
// before matching is timed. Presets and inputs come from index arithmetic, not random numbers, so
// the same count gives the same work.
json big_preset() {
  json acts = json::array(), events = json::array();
  for (int i = 0; i < 200; ++i) {
    const std::string id = "a" + std::to_string(i);
    if (i % 2) {
      acts.push_back({{"id", id}, {"type", "key"}, {"name", id}, {"command", "{ctrl+a}{" + std::to_string(i % 10) + "}"}});
    } else {
      acts.push_back({{"id", id}, {"type", "mc"}, {"name", id}, {"command", "say {username}\ndelay 100\ngive {playername} x"}});
    }
  }
  const char* types[] = {"gift", "gift", "gift", "chat_cmd", "chat_cmd", "like", "like_shared", "follow", "win_add", "join"};
  for (int i = 0; i < 200; ++i) {
    // The odd multipliers spread references over the 200 actions: i = 30 lists a30 and a10, then
    // a90 and a130 as random ones. As 200 is even, these ids keep the parity of i, so one event
    // refers to actions of a single type.
    json e = {{"id", "e" + std::to_string(i)}, {"type", types[i % 10]},
              {"immediateActions", {"a" + std::to_string(i), "a" + std::to_string((i * 7) % 200)}},
              {"randomActions", {"a" + std::to_string((i * 3) % 200), "a" + std::to_string((i * 11) % 200)}}};
    if (i % 10 < 3 || i % 10 == 8) e["condition"] = 5000 + i;
    if (i % 10 == 3 || i % 10 == 4) {
      e["command"] = "!cmd" + std::to_string(i);
      e["cooldown"] = i % 2 ? 5 : 0;
    }
    if (i % 10 == 5) e["condition"] = 10 + i;
    if (i % 10 == 6) e["condition"] = 500;
    events.push_back(e);
  }
  return {{"actions", acts}, {"events", events}};
}

struct Input {
  bool finished_gift = false;
  LiveEvent live;
  FinishedGift gift;
};

// n must not be negative: the cast for reserve would turn it into a huge size and reserve would
// throw.
std::vector<Input> stream(int n) {
  std::vector<Input> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Input in;
    LiveEvent& e = in.live;
    e.user.user_id = std::to_string(100000 + (i * 7919) % 5000);  // 5000 viewers
    e.user.unique_id = "viewer_" + e.user.user_id;
    switch (i % 8) {
      case 0:
      case 1:
        in.finished_gift = true;
        in.gift.gift = e;
        in.gift.gift.kind = EventKind::Gift;
        in.gift.gift.gift_id = 5000 + (i % 300);  // two thirds hit an event
        in.gift.count = 1 + i % 3;
        break;
      case 2:
      case 3:
        e.kind = EventKind::Like;
        e.like_count = 1 + i % 15;
        e.total_likes = i;
        break;
      case 4:
        e.kind = EventKind::Chat;
        // i = 4 gives "!cmd4 please", naming the command of e4; i = 12 gives "!cmd12 please",
        // which no event has, since e12 is a gift.
        e.comment = "!cmd" + std::to_string(i % 250) + " please";
        break;
      case 5:
        e.kind = EventKind::Chat;
        e.comment = "hello everyone, nice stream";
        break;
      case 6: e.kind = EventKind::Join; break;
      default: e.kind = EventKind::Follow; break;
    }
    out.push_back(std::move(in));
  }
  return out;
}

double run(Matcher& m, const std::vector<Input>& events, std::size_t* runs) {
  const auto t0 = std::chrono::steady_clock::now();
  // A counter stands in for the clock: it moves by one per input, so the time given to on_live
  // does not depend on the machine's speed.
  int64_t now = 0;
  for (const auto& in : events) {
    now += 1;
    MatchOutput out = in.finished_gift ? m.on_gift(in.gift) : m.on_live(in.live, now);
    *runs += out.runs.size();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const json preset = big_preset();
  const auto c0 = std::chrono::steady_clock::now();
  const int compiles = 200;
  std::shared_ptr<const PresetRules> rules;
  for (int i = 0; i < compiles; ++i) rules = compile_preset(preset);
  const double compile_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() / compiles;
  const auto events = stream(n);

  // A fixed answer for each k, such as 1 for k = 2, keeps the result repeatable between runs.
  Matcher full([](uint32_t k) { return k - 1; });
  full.set_rules(rules);
  Matcher empty([](uint32_t k) { return k - 1; });
  std::size_t runs = 0, peer_runs = 0;
  const double t = run(full, events, &runs);
  const double peer = run(empty, events, &peer_runs);
  std::printf("preset: %zu actions, %zu events (%zu skipped); read in %.3f ms\n", rules->actions.size(),
              rules->rules.size(), rules->skipped, compile_s * 1e3);
  std::printf("matching %d events: %.0f events/s (%zu runs)\n", n, n / t, runs);
  std::printf("peer, empty preset:  %.0f events/s\n", n / peer);
  std::printf("ratio: %.2fx the empty-preset loop\n", t / peer);
  return 0;
}
