/*
 * Keeps a running total per viewer and ranks viewers by it. Each accepted add raises a total and
 * stamps it from one shared counter, and that stamp settles ties when the rows are sorted.
 * Rankings are sorted afresh from the unordered map on each request. The saved form has no stamps:
 * rows are written in rank order and replayed through the same add path, which recreates them.
 */
#include "live-helper/overlays/top_list.h"

#include <algorithm>
#include <limits>

namespace tvx::live::overlays {
namespace {

// A quarter of the range, so a capped total plus a capped amount is at most half of the int64
// maximum and cannot overflow.
constexpr int64_t kMaxAmount = std::numeric_limits<int64_t>::max() / 4;

bool ranks_before(const TopList::Entry& a, const TopList::Entry& b) {
  if (a.amount != b.amount) return a.amount > b.amount;
  if (a.reached != b.reached) return a.reached < b.reached;
  return a.unique_id < b.unique_id;
}

}  // namespace

void TopList::add(const std::string& unique_id, const std::string& nickname, const std::string& avatar, int64_t amount) {
  if (unique_id.empty() || amount <= 0) return;
  auto [it, fresh] = entries_.try_emplace(unique_id);
  Entry& e = it->second;
  e.unique_id = unique_id;
  if (!nickname.empty()) e.nickname = nickname;
  if (!avatar.empty()) e.avatar = avatar;
  e.amount = std::min(kMaxAmount, e.amount + std::min(amount, kMaxAmount));
  // Stamped on each accepted add: if A reaches 50 at stamp 1 and B reaches 50 at stamp 2, A ranks
  // first.
  e.reached = ++clock_;
  // Only a new viewer grows the map, and by one, so a single eviction restores the bound. The
  // eviction may erase the entry behind `e`, so `e` must not be used after this.
  if (fresh && entries_.size() > max_entries_) evict_smallest();
}

void TopList::evict_smallest() {
  // Rare (only past the bound) and linear; the newcomer itself is never the one forgotten
  // unless everyone else ranks above it.
  auto worst = std::min_element(entries_.begin(), entries_.end(),
                                [](const auto& a, const auto& b) { return ranks_before(b.second, a.second); });
  entries_.erase(worst);
}

std::vector<TopList::Entry> TopList::top(std::size_t n) const {
  std::vector<Entry> all;
  all.reserve(entries_.size());
  for (const auto& [_, e] : entries_) all.push_back(e);
  n = std::min(n, all.size());
  // Only the first n rows are put in order; the clamp above keeps the middle iterator inside the
  // vector when n exceeds the list.
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), ranks_before);
  all.resize(n);
  return all;
}

void TopList::clear() {
  entries_.clear();
  clock_ = 0;
}

json TopList::to_json(const char* field, std::size_t n) const {
  json rows = json::array();
  for (const auto& e : top(n))
    rows.push_back({{"avatar", e.avatar}, {"nickname", e.nickname}, {"uniqueId", e.unique_id}, {field, e.amount}});
  return json{{"top", rows}};
}

json TopList::to_file() const {
  json rows = json::array();
  for (const auto& e : top(entries_.size()))
    rows.push_back({{"uniqueId", e.unique_id}, {"nickname", e.nickname}, {"avatar", e.avatar}, {"amount", e.amount}});
  return json{{"version", 1}, {"entries", rows}};
}

// Replaces the list rather than merging: it is cleared first, so a document of the wrong shape
// leaves it empty.
void TopList::load_file(const json& doc) {
  clear();
  if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array()) return;
  // Stored in rank order: adding them in that order keeps the order of ties.
  for (const auto& r : doc["entries"]) {
    if (!r.is_object()) continue;
    const auto id = r.value("uniqueId", json()).is_string() ? r["uniqueId"].get<std::string>() : std::string();
    // A missing or non-integer amount becomes 0, which add() refuses, so the row is skipped.
    const auto amount = r.value("amount", json()).is_number_integer() ? r["amount"].get<int64_t>() : 0;
    auto text = [&r](const char* k) { return r.contains(k) && r[k].is_string() ? r[k].get<std::string>() : std::string(); };
    add(id.substr(0, 500), text("nickname").substr(0, 500), text("avatar").substr(0, 2000), amount);
  }
}

}  // namespace tvx::live::overlays
