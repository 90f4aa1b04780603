/*
 * Answers a batch of local state queries in one command. The list is first parsed into optional
 * requests, one slot per entry, and the handler then turns each slot into the game's state or
 * null, so that answers match questions by position.
 */
#include "host/games/games_local.h"

#include "host/games/game_manager.h"

namespace tvx::games {

namespace {

// The text under `key` of an object, if it is one.
std::optional<std::string> text_of(const json& item, const char* key) {
  // An exe that is null, missing or of another type gives the same nullopt.
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::vector<std::optional<LocalRequest>>> parse_local_requests(const json& list) {
  // The limit is inclusive: 1000 entries pass, 1001 refuse the whole list.
  if (!list.is_array() || list.size() > kMaxGamesLocal) return std::nullopt;
  std::vector<std::optional<LocalRequest>> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    std::optional<std::string> product;
    if (item.is_object()) product = text_of(item, "productName");
    if (!product) {
      // An empty slot instead of a skip keeps later entries at their index.
      out.emplace_back();
      continue;
    }
    out.emplace_back(LocalRequest{std::move(*product), text_of(item, "exe")});
  }
  return out;
}

void register_games_local(CommandTable& table, std::shared_ptr<GameManager> games) {
  // On the task pool: hundreds of registry and file reads stay off the window's thread.
  table.add({"games_local", {{"games", ArgType::Array}}, Mode::Async, [games](const json& a) {
               auto requests = parse_local_requests(a.at("games"));
               if (!requests) return Outcome::fail("bad request");
               // For the entries [game A, 5, game B] the answer is [state of A, null, state of B].
               ordered_json out = ordered_json::array();
               for (const auto& r : *requests) {
                 if (r) out.push_back(games->local_info(r->product_name, r->exe).to_json());
                 else out.push_back(nullptr);
               }
               return Outcome::ok(out);
             }});
}

}  // namespace tvx::games
