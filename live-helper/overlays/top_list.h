#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace tvx::live::overlays {

// A ranking of viewers by an amount (coins for Top Gift, likes for Top Like), accumulated
// across streams. Pure; the module stores and publishes it.
class TopList {
 public:
  struct Entry {
    std::string unique_id;
    std::string nickname;
    std::string avatar;
    int64_t amount = 0;
    uint64_t reached = 0;  // order in which the amount was last raised: earlier ranks first on a tie
  };

  // `max_entries` bounds memory: beyond it the smallest entry is forgotten.
  explicit TopList(std::size_t max_entries = 5000) : max_entries_(max_entries) {}

  // Adds `amount` (> 0) for the viewer; the name and picture follow the latest event.
  // Viewers without a user name are not ranked.
  void add(const std::string& unique_id, const std::string& nickname, const std::string& avatar, int64_t amount);
  // The first `n`, largest first; ties by who reached the amount first.
  std::vector<Entry> top(std::size_t n) const;
  void clear();
  std::size_t size() const { return entries_.size(); }

  // {`top`: [{avatar, nickname, uniqueId, <field>}]} with at most `n` rows.
  json to_json(const char* field, std::size_t n) const;
  // The whole list for the data file, and back (bad rows are skipped).
  json to_file() const;
  void load_file(const json& doc);

 private:
  void evict_smallest();

  std::size_t max_entries_;
  uint64_t clock_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tvx::live::overlays
