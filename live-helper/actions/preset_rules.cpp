/*
 * Compiles preset JSON into rules that the matcher and the runner share read-only. Actions are
 * read first, because events name them by id and are stored with their indices. Each accepted
 * event is then filed under its gift id, chat word or trigger list, in preset order. Entries that
 * are malformed, duplicate, disabled or over a limit are left out and counted in `skipped`, so one
 * bad entry doesn't cost the rest of the preset.
 */
#include "live-helper/actions/preset_rules.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

namespace tvx::live::actions {
namespace {

// A field of another type counts as missing.
std::optional<std::string> text_field(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// A whole number from a JSON number or a numeric text ("5655"); nothing otherwise.
std::optional<int64_t> whole_number(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Written as a negation so that NaN, which fails both comparisons, is refused too. Casting a
    // double outside the int64 range is undefined. Fractions are cut: 5.9 gives 5.
    if (!(d > -9e18 && d < 9e18)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = trim(v.get<std::string>());
    int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The number must fill the whole trimmed text, so "12a" gives nothing rather than 12.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Missing or unreadable values give the fallback, while readable ones outside the range move to
// the nearest bound. For holdMs, "abc" gives 40 and -5 gives 0.
int clamped_int(const json& o, const char* key, int fallback, int lo, int hi) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  auto n = whole_number(*it);
  if (!n) return fallback;
  return static_cast<int>(std::clamp<int64_t>(*n, lo, hi));
}

std::optional<Trigger> trigger_of(const std::string& type) {
  static const std::pair<const char*, Trigger> kTypes[] = {
      {"gift", Trigger::Gift},     {"like", Trigger::Like},       {"like_shared", Trigger::LikeShared},
      {"follow", Trigger::Follow}, {"share", Trigger::Share},     {"join", Trigger::Join},
      {"chat_cmd", Trigger::ChatCmd}, {"win_add", Trigger::WinAdd}, {"win_minus", Trigger::WinMinus}};
  for (const auto& [name, t] : kTypes) {
    if (type == name) return t;
  }
  return std::nullopt;
}

}  // namespace

// With need_id false an action may come without an id, as a lone one outside a preset can. A
// preset action needs one, since events refer to it by id.
std::optional<Action> read_action(const json& a, bool need_id) {
  if (!a.is_object()) return std::nullopt;
  auto id = text_field(a, "id");
  auto type = text_field(a, "type");
  auto command = text_field(a, "command");
  if (need_id && (!id || id->empty() || id->size() > 64)) return std::nullopt;
  if (!type || !command) return std::nullopt;
  Action out;
  if (*type == "key") {
    out.kind = ActionKind::Key;
  } else if (*type == "mc") {
    out.kind = ActionKind::Minecraft;
  } else {
    return std::nullopt;
  }
  out.command = trim(*command);
  // Measured after trimming, so a command of spaces alone is refused and outer spaces don't count
  // towards the limit.
  if (out.command.empty() || out.command.size() > bounds::kMaxCommandBytes) return std::nullopt;
  out.id = id.value_or("");
  out.name = text_field(a, "name").value_or("");
  if (out.name.size() > 240) out.name.resize(240);
  out.hold_ms = clamped_int(a, "holdMs", 40, 0, bounds::kMaxKeyMs);
  out.gap_ms = clamped_int(a, "gapMs", 30, 0, bounds::kMaxKeyMs);
  return out;
}

namespace {

// Needs p.action_by_id to be complete. Order and repeats are kept, so an id listed twice runs
// twice; unknown ids are dropped without using up the limit.
std::vector<uint32_t> action_list(const json& e, const char* key, const PresetRules& p) {
  std::vector<uint32_t> out;
  auto it = e.find(key);
  if (it == e.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (out.size() >= bounds::kMaxListIds) break;
    if (!v.is_string()) continue;
    auto found = p.action_by_id.find(v.get<std::string>());
    if (found != p.action_by_id.end()) out.push_back(found->second);
  }
  return out;
}

// Splits a chat command into prefix, first word and the rest, all lower case.
bool read_chat_command(const std::string& raw, EventRule& rule) {
  // Yields the same form normalise_message gives a chat message, so the two compare directly: "
  // !Go   LEFT now" becomes prefix '!', word "go" and rest "left now".
  std::string c = ascii_lower(trim(raw));
  if (c.empty() || c.size() > bounds::kMaxChatCommandBytes) return false;
  if (is_command_prefix(c[0])) {
    rule.prefix = c[0];
    c.erase(0, 1);
  }
  const auto space = c.find_first_of(" \t");
  rule.word = c.substr(0, space);
  if (space != std::string::npos) {
    // One space between words, so "!go   left" and "!go left" are the same command.
    std::string rest;
    std::size_t i = space;
    while (i < c.size()) {
      const auto b = c.find_first_not_of(" \t", i);
      if (b == std::string::npos) break;
      const auto e = c.find_first_of(" \t", b);
      if (!rest.empty()) rest += ' ';
      rest += c.substr(b, e == std::string::npos ? std::string::npos : e - b);
      i = e == std::string::npos ? c.size() : e;
    }
    rule.rest = std::move(rest);
  }
  // False for a lone prefix or one followed by a space, such as "! go", where the word comes out
  // empty.
  return !rule.word.empty();
}

std::optional<EventRule> read_event(const json& e, std::size_t index, const PresetRules& p) {
  if (!e.is_object()) return std::nullopt;
  auto type = text_field(e, "type");
  if (!type) return std::nullopt;
  auto trigger = trigger_of(*type);
  if (!trigger) return std::nullopt;
  // Only an explicit false switches an event off; a missing or non-boolean field leaves it on.
  if (auto enabled = e.find("enabled"); enabled != e.end() && enabled->is_boolean() && !enabled->get<bool>()) {
    return std::nullopt;
  }
  EventRule rule;
  rule.trigger = *trigger;
  rule.id = text_field(e, "id").value_or("");
  // The position stands in for a missing or overlong id, so that such events don't collide with
  // each other in the duplicate check or share a cooldown.
  if (rule.id.empty() || rule.id.size() > 64) rule.id = "#" + std::to_string(index);
  // A missing condition becomes null, which gives like events their default step but makes gift
  // events invalid.
  const json condition = e.value("condition", json(nullptr));
  switch (*trigger) {
    case Trigger::Gift:
    case Trigger::WinAdd:
    case Trigger::WinMinus: {
      auto id = whole_number(condition);
      if (!id || *id <= 0) return std::nullopt;
      rule.gift_id = *id;
      rule.win_amount = clamped_int(e, "winAmount", 1, 1, bounds::kMaxWinAmount);
      break;
    }
    case Trigger::Like:
    case Trigger::LikeShared: {
      // The default is for a missing condition only. One that is present but unreadable, zero or
      // negative drops the event.
      std::optional<int64_t> n = condition.is_null() ? std::optional<int64_t>(*trigger == Trigger::Like ? 50 : 100)
                                                     : whole_number(condition);
      if (!n || *n <= 0) return std::nullopt;
      // At least 1 after the check above, which matters because the matcher divides by it.
      rule.every = std::min(*n, bounds::kMaxLikeStep);
      break;
    }
    case Trigger::ChatCmd:
      if (!read_chat_command(text_field(e, "command").value_or(""), rule)) return std::nullopt;
      rule.cooldown_s = clamped_int(e, "cooldown", 0, 0, bounds::kMaxCooldownS);
      break;
    default:
      break;
  }
  rule.immediate = action_list(e, "immediateActions", p);
  rule.random = action_list(e, "randomActions", p);
  const bool win = *trigger == Trigger::WinAdd || *trigger == Trigger::WinMinus;
  // WIN events are kept without actions, since they still move the points.
  if (!win && rule.immediate.empty() && rule.random.empty()) return std::nullopt;  // nothing to run
  return rule;
}

}  // namespace

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_command_prefix(char c) { return c == '!' || c == '/' || c == '#' || c == '.'; }

// The pointer goes into `actions`, so it is valid only while the preset is alive.
const Action* PresetRules::find_action(const std::string& id) const {
  auto it = action_by_id.find(id);
  return it == action_by_id.end() ? nullptr : &actions[it->second];
}

// The result is never null: anything but an object gives an empty preset, and the matcher and the
// runner start out with one.
std::shared_ptr<const PresetRules> compile_preset(const json& preset) {
  auto out = std::make_shared<PresetRules>();
  if (!preset.is_object()) return out;
  if (auto list = preset.find("actions"); list != preset.end() && list->is_array()) {
    for (const auto& a : *list) {
      auto action = out->actions.size() < bounds::kMaxActions ? read_action(a, true) : std::nullopt;
      // The first action with an id wins. Entries past the limit aren't parsed, but still count as
      // skipped.
      if (!action || out->action_by_id.count(action->id)) {
        ++out->skipped;
        continue;
      }
      // Must come before the push_back: the current size is the index the action will get, and the
      // move empties its id.
      out->action_by_id.emplace(action->id, static_cast<uint32_t>(out->actions.size()));
      out->actions.push_back(std::move(*action));
    }
  }
  if (auto list = preset.find("events"); list != preset.end() && list->is_array()) {
    std::unordered_set<std::string> seen;
    std::size_t index = 0;
    for (const auto& e : *list) {
      auto rule = out->rules.size() < bounds::kMaxEvents ? read_event(e, index++, *out) : std::nullopt;
      // An id is recorded only for a valid rule, so a disabled event doesn't block a later one
      // with the same id.
      if (!rule || !seen.insert(rule->id).second) {
        ++out->skipped;
        continue;
      }
      // The rule's index once it is pushed. The push waits until after the switch, which still
      // reads the rule.
      const auto at = static_cast<uint32_t>(out->rules.size());
      switch (rule->trigger) {
        case Trigger::Gift:
        case Trigger::WinAdd:
        case Trigger::WinMinus: out->by_gift[rule->gift_id].push_back(at); break;
        case Trigger::Like: out->likes.push_back(at); break;
        case Trigger::LikeShared: out->shared_likes.push_back(at); break;
        case Trigger::Follow: out->follows.push_back(at); break;
        case Trigger::Share: out->shares.push_back(at); break;
        case Trigger::Join: out->joins.push_back(at); break;
        case Trigger::ChatCmd: out->by_word[rule->word].push_back(at); break;
      }
      out->rules.push_back(std::move(*rule));
    }
  }
  return out;
}

}  // namespace tvx::live::actions
