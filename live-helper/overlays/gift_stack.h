#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live::overlays {

// The Gift Stack's settings from the preset, checked and clamped.
struct GiftStackSettings {
  bool enabled = false;
  int64_t base_threshold = 1;  // least coins for a card to show
  int64_t cols = 10, rows = 4;
  std::set<int64_t> skip_rows;      // 1-based rows left empty
  std::set<std::string> excluded;   // gift ids as text
  json color_tiers = json::array(); // [{amount, color1, color2}] by amount, smallest first

  json to_json() const;
};
GiftStackSettings gift_stack_settings(const json& preset);
// "2, 3,,x9" -> {2, 3, 9}: numbers in the text within 1..rows (at most 40 characters read).
std::set<int64_t> parse_skip_rows(const std::string& text, int64_t rows);
json default_color_tiers();

// Cards per viewer and gift. Pure; the module records, stores and publishes.
class GiftStack {
 public:
  struct Card {
    std::string unique_id, nickname, avatar, gift_name;
    int64_t gift_id = 0, count = 0, total_coins = 0;
    uint64_t first = 0;  // order of creation: older first on equal coins
  };
  explicit GiftStack(std::size_t max_cards = 2000) : max_cards_(max_cards) {}

  static std::string key(const std::string& unique_id, int64_t gift_id);
  void add(const Card& gift);  // count and coins add up on the viewer's card for that gift
  // Removes one card by key, or all with "ALL"; false when no card had that key.
  bool remove(const std::string& key);
  // Cards largest first.
  std::vector<Card> sorted() const;
  std::size_t size() const { return cards_.size(); }

  static json card_json(const Card& c);
  json to_file() const;
  void load_file(const json& doc);

 private:
  std::size_t max_cards_;
  uint64_t clock_ = 0;
  std::map<std::string, Card> cards_;
};

// The cards the overlay shows: coins reach the threshold, gift not excluded, largest first,
// at most one per free cell.
json shown_cards(const GiftStack& stack, const GiftStackSettings& settings);

}  // namespace tvx::live::overlays
