/*
 * Turns one live event or finished gift into a list of runs and a WIN delta, without executing
 * anything. on_live and on_gift pick the rules through the preset's indexes, and add_run expands
 * each rule into action indices. Likes are kept as running totals and fire on the multiples a
 * message crosses, so one message can fire a rule several times. Those totals and the chat
 * cooldowns last across preset changes and are cleared when the room id changes.
 */
#include "live-helper/actions/matcher.h"

#include <algorithm>
#include <random>

namespace tvx::live::actions {
namespace {

Matcher::Pick default_pick() {
  // Shared, because std::function copies its target and copies should continue one random
  // sequence. n must be at least 1, or n - 1 wraps around.
  auto rng = std::make_shared<std::mt19937>(std::random_device{}());
  return [rng](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(*rng); };
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The message as words separated by one space, lower case.
std::string normalise_message(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (is_space(c)) {
      // Set only after the first word, and written out only before another one, so neither end
      // gets a space: "  !GO   Left " becomes "!go left". Bytes outside A-Z are kept, which leaves
      // UTF-8 text intact.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::string viewer_name(const LiveUser& u) { return u.unique_id.empty() ? u.nickname : u.unique_id; }

// The "@" and "~" marks keep one viewer's unique id apart from another's identical nickname.
std::string viewer_key(const LiveUser& u) {
  if (!u.user_id.empty()) return u.user_id;
  return u.unique_id.empty() ? "~" + u.nickname : "@" + u.unique_id;
}

Matcher::Matcher(Pick pick, std::size_t max_viewers)
    : pick_(pick ? std::move(pick) : default_pick()),
      rules_(compile_preset(nullptr)),
      viewer_likes_(max_viewers),
      last_fired_ms_(max_viewers) {}

void Matcher::set_rules(std::shared_ptr<const PresetRules> rules) {
  // Null becomes an empty preset, so the matching code can dereference rules_ without a check.
  rules_ = rules ? std::move(rules) : compile_preset(nullptr);
}

void Matcher::reset_counts() {
  viewer_likes_.clear();
  last_fired_ms_.clear();
  stream_likes_known_ = false;
  stream_likes_ = 0;
}

void Matcher::add_run(MatchOutput& out, const EventRule& rule, const std::string& user, int64_t repeats) {
  repeats = std::clamp<int64_t>(repeats, 0, bounds::kMaxRepeats);
  if (repeats == 0 || (rule.immediate.empty() && rule.random.empty())) return;
  Run run;
  run.event_id = rule.id;
  run.username = user;
  for (int64_t r = 0; r < repeats; ++r) {
    // Stops before a repeat that might not fit whole; the 1 is room for the random pick. With five
    // immediate actions and one random, 83 repeats give 498 steps and the next would reach 504.
    if (run.steps.size() + rule.immediate.size() + 1 > bounds::kMaxStepsPerRun) break;
    run.steps.insert(run.steps.end(), rule.immediate.begin(), rule.immediate.end());
    if (!rule.random.empty()) {
      const uint32_t n = static_cast<uint32_t>(rule.random.size());
      // The min keeps an injected pick that returns n or more inside the list.
      run.steps.push_back(rule.random[std::min(pick_(n), n - 1)]);
    }
  }
  if (!run.steps.empty()) out.runs.push_back(std::move(run));
}

MatchOutput Matcher::on_live(const LiveEvent& e, int64_t now_ms) {
  MatchOutput out;
  out.rules = rules_;
  // Events without a room id leave the counts alone, and the first id seen is stored without a
  // reset.
  if (!e.room_id.empty() && e.room_id != room_id_) {
    if (!room_id_.empty()) reset_counts();  // a new stream counts from zero
    room_id_ = e.room_id;
  }
  const std::string user = viewer_name(e.user);
  const auto& r = *rules_;
  auto run_all = [&](const std::vector<uint32_t>& list) {
    for (uint32_t i : list) add_run(out, r.rules[i], user, 1);
  };
  switch (e.kind) {
    case EventKind::Like: on_likes(out, e, user); break;
    case EventKind::Chat: on_chat(out, e, user, now_ms); break;
    case EventKind::Follow: run_all(r.follows); break;
    case EventKind::Share: run_all(r.shares); break;
    case EventKind::Join: run_all(r.joins); break;
    default: break;
  }
  return out;
}

void Matcher::on_likes(MatchOutput& out, const LiveEvent& e, const std::string& user) {
  const auto& r = *rules_;
  const int64_t added = std::max<int64_t>(0, e.like_count);

  // Per viewer: every further multiple of the event's count.
  int64_t& mine = viewer_likes_.touch(viewer_key(e.user));
  // The difference of the two quotients is the number of multiples crossed. With every = 50, going
  // from 40 to 110 gives 2 - 0, so two repeats.
  const int64_t before = mine;
  mine += added;
  for (uint32_t i : r.likes) {
    const auto& rule = r.rules[i];
    add_run(out, rule, user, mine / rule.every - before / rule.every);
  }

  // Per stream: the source's running total when it sends one. The first message only sets the
  // base, so likes from before the helper joined never run anything.
  int64_t total = stream_likes_ + added;
  // The total never falls, so a late message with a lower figure can't make the same multiple fire
  // twice.
  if (e.total_likes > 0) total = std::max(stream_likes_, e.total_likes);
  // The first base leaves out that message's own likes: a total of 1005 with 15 added starts from
  // 990, so a rule at every 100 fires once (10 - 9).
  const int64_t stream_before = stream_likes_known_ ? stream_likes_ : std::max<int64_t>(0, total - added);
  stream_likes_known_ = true;
  stream_likes_ = total;
  for (uint32_t i : r.shared_likes) {
    const auto& rule = r.rules[i];
    add_run(out, rule, user, total / rule.every - stream_before / rule.every);
  }
}

void Matcher::on_chat(MatchOutput& out, const LiveEvent& e, const std::string& user, int64_t now_ms) {
  const auto& r = *rules_;
  if (r.by_word.empty()) return;
  const std::string msg = normalise_message(e.comment);
  if (msg.size() < 2 || !is_command_prefix(msg[0])) return;
  const char prefix = msg[0];
  const auto space = msg.find(' ');
  const std::string word = msg.substr(1, space == std::string::npos ? std::string::npos : space - 1);
  auto found = r.by_word.find(word);
  if (found == r.by_word.end()) return;
  // Compared below with a space after rule.rest, so "left" accepts "left now" but not "leftover".
  const std::string rest = space == std::string::npos ? std::string() : msg.substr(space + 1);
  for (uint32_t i : found->second) {
    const auto& rule = r.rules[i];
    // A prefix of 0 means the command was saved without one and answers to any of the accepted
    // prefixes.
    if (rule.prefix != 0 && rule.prefix != prefix) continue;
    // Whole message, or the command followed by anything else the viewer typed.
    if (!rule.rest.empty() && rest != rule.rest && rest.rfind(rule.rest + " ", 0) != 0) continue;
    if (rule.cooldown_s > 0) {
      // A new entry is 0, which stands for "never fired"; that is why a time of 0 is stored as 1.
      // An attempt during the cooldown doesn't extend it.
      int64_t& last = last_fired_ms_.touch(rule.id + '\x1f' + viewer_key(e.user));
      if (last != 0 && now_ms - last < int64_t{rule.cooldown_s} * 1000) continue;
      last = now_ms == 0 ? 1 : now_ms;
    }
    add_run(out, rule, user, 1);
  }
}

MatchOutput Matcher::on_gift(const FinishedGift& g) {
  MatchOutput out;
  out.rules = rules_;
  const auto& r = *rules_;
  auto found = r.by_gift.find(g.gift.gift_id);
  if (found == r.by_gift.end() || g.count <= 0) return out;
  const std::string user = viewer_name(g.gift.user);
  int64_t win = 0;
  for (uint32_t i : found->second) {
    const auto& rule = r.rules[i];
    // WIN points use the full gift count, while add_run caps its repeats: 250 gifts at 2 points
    // add 500 but run the actions at most 100 times.
    if (rule.trigger == Trigger::WinAdd) win += g.count * rule.win_amount;
    if (rule.trigger == Trigger::WinMinus) win -= g.count * rule.win_amount;
    add_run(out, rule, user, g.count);
  }
  // The bound also makes the sum fit an int.
  out.win_delta = static_cast<int>(std::clamp<int64_t>(win, -bounds::kMaxWinDelta, bounds::kMaxWinDelta));
  return out;
}

}  // namespace tvx::live::actions
