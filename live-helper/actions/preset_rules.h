#pragma once
// The active preset's actions and events, checked and indexed once per `config` push so that
// matching an event costs a lookup, not a walk over the preset.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace tvx::live::actions {

namespace bounds {
inline constexpr std::size_t kMaxActions = 1000;      // further actions of a preset are skipped
inline constexpr std::size_t kMaxEvents = 1000;       // further events are skipped
inline constexpr std::size_t kMaxListIds = 50;        // ids kept per immediate/random list
inline constexpr std::size_t kMaxCommandBytes = 8000; // an action's command
inline constexpr std::size_t kMaxChatCommandBytes = 200;
inline constexpr int64_t kMaxLikeStep = 1'000'000'000;
inline constexpr int kMaxKeyMs = 2000;
inline constexpr int kMaxCooldownS = 3600;
inline constexpr int kMaxWinAmount = 1'000'000;
}  // namespace bounds

enum class ActionKind { Key, Minecraft };

struct Action {
  std::string id;
  ActionKind kind = ActionKind::Key;
  std::string name;
  std::string command;
  int hold_ms = 40;
  int gap_ms = 30;
};

enum class Trigger { Gift, Like, LikeShared, Follow, Share, Join, ChatCmd, WinAdd, WinMinus };

struct EventRule {
  std::string id;
  Trigger trigger = Trigger::Gift;
  int64_t gift_id = 0;     // Gift, WinAdd, WinMinus
  int64_t every = 0;       // Like, LikeShared: the count whose multiples run the actions
  char prefix = 0;         // ChatCmd: '!', '/', '#', '.' or 0 (any of them)
  std::string word;        // ChatCmd: the command's first word, lower case, without prefix
  std::string rest;        // ChatCmd: what follows the first word (lower case, one space each)
  int cooldown_s = 0;      // ChatCmd: per viewer
  int win_amount = 1;      // WinAdd, WinMinus: per gift
  std::vector<uint32_t> immediate;  // indices into PresetRules::actions
  std::vector<uint32_t> random;
};

struct PresetRules {
  std::vector<Action> actions;
  std::vector<EventRule> rules;
  std::unordered_map<std::string, uint32_t> action_by_id;
  // Indices into `rules`, per trigger.
  std::unordered_map<int64_t, std::vector<uint32_t>> by_gift;  // Gift, WinAdd, WinMinus
  std::unordered_map<std::string, std::vector<uint32_t>> by_word;  // ChatCmd
  std::vector<uint32_t> likes, shared_likes, follows, shares, joins;
  std::size_t skipped = 0;  // events and actions left out as unusable

  const Action* find_action(const std::string& id) const;
};

// Reads a preset document (anything: a page, an old export, a hostile file). Unusable entries
// (unknown types, missing or impossible values, no actions to run) are skipped, ranges are
// clamped, and sizes bounded; never throws.
std::shared_ptr<const PresetRules> compile_preset(const json& preset);

// One action document ("key"/"mc", a command); the id only when `need_id`. Ranges clamped.
std::optional<Action> read_action(const json& a, bool need_id);

// Lower-cases ASCII letters (Thai and most scripts have no case).
std::string ascii_lower(std::string s);
bool is_command_prefix(char c);

}  // namespace tvx::live::actions
