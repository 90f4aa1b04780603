/*
 * Collects gifts into one card per viewer and gift, ranks the cards by coins and picks those that
 * fit the overlay's grid. Settings are read from a preset separately and meet the cards only in
 * shown_cards, so changing them does not touch what is stored. Both live gifts and saved cards go
 * through add, which merges, caps and evicts. The same ordering decides display, saving and
 * eviction.
 */
#include "live-helper/overlays/gift_stack.h"

#include <algorithm>
#include <cctype>

#include "live-helper/overlays/preset_fields.h"

namespace tvx::live::overlays {
namespace {
constexpr std::size_t kMaxTiers = 20;
constexpr std::size_t kMaxExcluded = 500;

// Creation numbers differ between the cards of one stack, so two cards do not tie and the ranking
// is fully determined.
bool card_before(const GiftStack::Card& a, const GiftStack::Card& b) {
  if (a.total_coins != b.total_coins) return a.total_coins > b.total_coins;
  return a.first < b.first;
}
}  // namespace

json default_color_tiers() {
  return json::array({{{"amount", 10}, {"color1", "#38bdf8"}, {"color2", "#0b2a5c"}},
                      {{"amount", 100}, {"color1", "#a855f7"}, {"color2", "#2e1065"}},
                      {{"amount", 500}, {"color1", "#ff4fa3"}, {"color2", "#5a0a3d"}},
                      {{"amount", 1000}, {"color1", "#ff2b37"}, {"color2", "#4d050a"}},
                      {{"amount", 5000}, {"color1", "#ffc533"}, {"color2", "#5c3a00"}}});
}

// Collects digits into n and stores it when a non-digit follows. With rows = 4, "2,14" first
// yields 2, then 14, which is dropped as out of range.
std::set<int64_t> parse_skip_rows(const std::string& text, int64_t rows) {
  std::set<int64_t> out;
  int64_t n = 0;
  bool in_number = false;
  const auto end = std::min<std::size_t>(text.size(), 40);
  // Runs one step past the text: that extra step counts as a non-digit and flushes a number
  // standing at the very end.
  for (std::size_t i = 0; i <= end; ++i) {
    const bool digit = i < end && std::isdigit(static_cast<unsigned char>(text[i]));
    if (digit) {
      // The cap stops a long run of digits from overflowing: "99999" goes 9, 99, 999, 1000, 1000.
      // It must stay above the largest row number so that capped values are still rejected.
      n = std::min<int64_t>(n * 10 + (text[i] - '0'), 1000);
      in_number = true;
    } else if (in_number) {
      if (n >= 1 && n <= rows) out.insert(n);
      n = 0;
      in_number = false;
    }
  }
  return out;
}

GiftStackSettings gift_stack_settings(const json& preset) {
  const auto& s = preset_section(preset, "giftStack");
  GiftStackSettings g;
  g.enabled = flag(s, "enabled", false);
  g.base_threshold = whole(s, "baseThreshold", 1, 1, 1'000'000'000);
  g.cols = whole(s, "cols", 10, 1, 30);
  g.rows = whole(s, "rows", 4, 1, 20);
  // Needs g.rows already set, as it is the upper bound for the row numbers.
  g.skip_rows = parse_skip_rows(text(s, "skipRows", 40), g.rows);
  if (auto it = s.find("excludedGifts"); it != s.end() && it->is_array()) {
    for (const auto& id : *it) {
      if (g.excluded.size() >= kMaxExcluded) break;
      // Ids may come as text or as integers; both end up as text, so 77 and "77" exclude the same
      // gift.
      if (id.is_string() && !id.get<std::string>().empty() && id.get<std::string>().size() <= 20) g.excluded.insert(id.get<std::string>());
      else if (id.is_number_integer()) g.excluded.insert(std::to_string(id.get<int64_t>()));
    }
  }
  auto tiers = s.find("colorTiers");
  const bool initialised = flag(s, "colorTiersInit", false);
  if (tiers != s.end() && tiers->is_array()) {
    for (const auto& t : *tiers) {
      if (g.color_tiers.size() >= kMaxTiers) break;
      if (!t.is_object()) continue;
      g.color_tiers.push_back({{"amount", whole(t, "amount", 1, 1, 1'000'000'000)},
                               {"color1", colour(t, "color1", "#00e5ff")},
                               {"color2", colour(t, "color2", "#0077ff")}});
    }
  }
  // An empty list has two meanings: without colorTiersInit it was not set up and gets the
  // defaults, with it the list stays empty.
  if (g.color_tiers.empty() && !initialised) g.color_tiers = default_color_tiers();
  std::sort(g.color_tiers.begin(), g.color_tiers.end(),
            [](const json& a, const json& b) { return a["amount"].get<int64_t>() < b["amount"].get<int64_t>(); });
  return g;
}

// The excluded gifts are left out, so they do not reach the overlay through its state.
json GiftStackSettings::to_json() const {
  return json{{"enabled", enabled},  {"baseThreshold", base_threshold}, {"cols", cols},
              {"rows", rows},        {"skipRows", skip_rows},           {"colorTiers", color_tiers}};
}

// The gift id follows the last underscore, so viewer ids that contain underscores cannot collide.
std::string GiftStack::key(const std::string& unique_id, int64_t gift_id) {
  return unique_id + "_" + std::to_string(gift_id);
}

void GiftStack::add(const Card& gift) {
  if (gift.unique_id.empty() || gift.count <= 0) return;
  auto [it, fresh] = cards_.try_emplace(key(gift.unique_id, gift.gift_id));
  Card& c = it->second;
  if (fresh) {
    c = gift;
    // Overwrites whatever order number the caller passed in; the stack numbers its cards itself.
    c.first = ++clock_;
  } else {
    c.count = std::min<int64_t>(c.count + gift.count, 1'000'000'000'000);
    c.total_coins = std::min<int64_t>(c.total_coins + gift.total_coins, 1'000'000'000'000'000);
    // Later gifts refresh the texts, but an empty one does not wipe what is already known.
    if (!gift.nickname.empty()) c.nickname = gift.nickname;
    if (!gift.avatar.empty()) c.avatar = gift.avatar;
    if (!gift.gift_name.empty()) c.gift_name = gift.gift_name;
  }
  if (fresh && cards_.size() > max_cards_) {
    // The swapped arguments make the minimum the card that ranks last. That can be the card just
    // added: in a full stack a new card with the fewest coins leaves again at once, and on equal
    // coins the newest goes.
    auto worst = std::min_element(cards_.begin(), cards_.end(),
                                  [](const auto& a, const auto& b) { return card_before(b.second, a.second); });
    cards_.erase(worst);
  }
}

bool GiftStack::remove(const std::string& k) {
  // Cannot clash with a real card, since each key contains an underscore.
  if (k == "ALL") {
    const bool any = !cards_.empty();
    cards_.clear();
    return any;
  }
  return cards_.erase(k) > 0;
}

std::vector<GiftStack::Card> GiftStack::sorted() const {
  std::vector<Card> out;
  out.reserve(cards_.size());
  for (const auto& [_, c] : cards_) out.push_back(c);
  std::sort(out.begin(), out.end(), card_before);
  return out;
}

json GiftStack::card_json(const Card& c) {
  return json{{"key", key(c.unique_id, c.gift_id)}, {"uniqueId", c.unique_id}, {"giftId", c.gift_id},
              {"nickname", c.nickname}, {"profilePictureUrl", c.avatar}, {"giftName", c.gift_name},
              {"count", c.count}, {"totalCoins", c.total_coins}};
}

json GiftStack::to_file() const {
  json cards = json::array();
  // Cards are written in ranked order and without their creation numbers; load_file numbers them
  // anew in that order, so ties keep their places after a restart.
  for (const auto& c : sorted()) cards.push_back(card_json(c));
  return json{{"version", 1}, {"cards", cards}};
}

void GiftStack::load_file(const json& doc) {
  cards_.clear();
  clock_ = 0;
  if (!doc.is_object() || !doc.contains("cards") || !doc["cards"].is_array()) return;
  for (const auto& r : doc["cards"]) {
    if (!r.is_object()) continue;
    Card c;
    c.unique_id = text(r, "uniqueId", 200);
    c.nickname = text(r, "nickname", 200);
    c.avatar = text(r, "profilePictureUrl", 2000);
    c.gift_name = text(r, "giftName", 200);
    c.gift_id = whole(r, "giftId", 0, 0, 1'000'000'000'000);
    c.count = whole(r, "count", 0, 0, 1'000'000'000'000);
    c.total_coins = whole(r, "totalCoins", 0, 0, 1'000'000'000'000'000);
    // Going through add drops entries without a viewer or count, merges repeated keys and keeps to
    // max_cards_.
    add(c);
  }
}

json shown_cards(const GiftStack& stack, const GiftStackSettings& s) {
  // skip_rows holds distinct rows within 1..rows, so its size can be subtracted directly: 4 rows
  // with one skipped and 10 columns leave 30 cells.
  const auto free_rows = s.rows - static_cast<int64_t>(s.skip_rows.size());
  const auto cells = static_cast<std::size_t>(std::max<int64_t>(0, free_rows) * s.cols);
  json out = json::array();
  for (const auto& c : stack.sorted()) {
    if (out.size() >= cells) break;
    if (c.total_coins < s.base_threshold) break;  // sorted: the rest are smaller
    // Checked here as well because a gift may be excluded after its cards were recorded. Skipped
    // cards use up no cell.
    if (s.excluded.count(std::to_string(c.gift_id))) continue;
    out.push_back(GiftStack::card_json(c));
  }
  return out;
}

}  // namespace tvx::live::overlays
