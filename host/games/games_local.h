#pragma once
// `games_local`: the local state of many games in one call, so that the pages' periodic poll
// costs one bridge round trip instead of one per catalogue game. `game_local` stays as it is.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_table.h"

namespace tvx::games {

class GameManager;

// Upper bound on the games asked for in one call (a catalogue is a few hundred games).
inline constexpr size_t kMaxGamesLocal = 1000;

struct LocalRequest {
  std::string product_name;
  std::optional<std::string> exe;
};

// Reads the `games` list: each entry {productName: text, exe: text or null}. An entry of any
// other shape stays empty (its answer is null) so one bad entry does not fail the others;
// a list longer than kMaxGamesLocal is refused (nullopt).
std::optional<std::vector<std::optional<LocalRequest>>> parse_local_requests(const json& list);

void register_games_local(CommandTable& table, std::shared_ptr<GameManager> games);

}  // namespace tvx::games
