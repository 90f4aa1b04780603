/*
 * Keeps a bounded queue of fallen gift pieces and a coin total per sender, and turns both into
 * JSON for the overlay, for the figures command and for the saved file. A drop feeds the queue and
 * the sender table together, evicting the oldest piece or the smallest sender when full. The last
 * sender is held only as a key into the table, so each change to the table has to keep that key
 * valid or empty.
 */
#include "live-helper/overlays/gift_jar.h"

#include <algorithm>

#include "live-helper/overlays/json_values.h"

namespace tvx::live {
namespace v = overlay_values;
namespace {
constexpr std::size_t kMaxIcon = 1024;
constexpr std::size_t kMaxName = 200;
constexpr int64_t kMaxCoins = 4'000'000'000'000LL;

bool usable_icon(const std::string& s) {
  return s.size() <= kMaxIcon && (s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0);
}
}  // namespace

std::vector<JarPiece> GiftJar::drop(const JarPiece& piece, int64_t count, const std::string& sender_key,
                                    const std::string& sender_name) {
  std::vector<JarPiece> fallen;
  if (count <= 0) return fallen;
  // A piece with an unusable icon still falls, just without its picture.
  JarPiece clean{piece.gift_id, usable_icon(piece.icon) ? piece.icon : std::string(),
                 std::clamp<int64_t>(piece.coins, 0, 1'000'000)};
  // Only the falling pieces are limited; the sender is credited for the full count below. 100
  // pieces at 5 coins drop 60 pieces but add 500 coins.
  const int64_t n = std::min(count, kMaxDrop);
  for (int64_t i = 0; i < n; ++i) {
    pieces_.push_back(clean);
    fallen.push_back(clean);
  }
  while (pieces_.size() > kMaxPieces) pieces_.pop_front();
  if (!sender_key.empty()) {
    auto it = senders_.find(sender_key);
    if (it == senders_.end()) {
      // Room is made before the newcomer is inserted; otherwise its zero coins would make it the
      // smallest and it would be evicted at once.
      if (senders_.size() >= kMaxSenders) {
        auto smallest = std::min_element(senders_.begin(), senders_.end(),
                                         [](const auto& a, const auto& b) { return a.second.coins < b.second.coins; });
        // Without this the last sender would be a key that is no longer in the table.
        if (smallest->first == last_sender_) last_sender_.clear();
        senders_.erase(smallest);
      }
      it = senders_.emplace(sender_key, JarSender{}).first;
    }
    it->second.name = v::cut_utf8(sender_name.empty() ? sender_key : sender_name, kMaxName);
    it->second.coins = std::min(it->second.coins + clean.coins * count, kMaxCoins);
    last_sender_ = sender_key;
  }
  return fallen;
}

void GiftJar::clear() {
  pieces_.clear();
  senders_.clear();
  last_sender_.clear();
}

std::vector<std::pair<std::string, JarSender>> GiftJar::ranked(std::size_t n) const {
  std::vector<std::pair<std::string, JarSender>> all(senders_.begin(), senders_.end());
  // partial_sort needs its middle inside the range, so n is cut to the number of senders.
  const auto count = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(), [](const auto& a, const auto& b) {
    // Equal coins are ordered by key, because the map's own iteration order is unspecified and
    // could shuffle ties.
    return a.second.coins != b.second.coins ? a.second.coins > b.second.coins : a.first < b.first;
  });
  all.resize(count);
  return all;
}

json GiftJar::figures() const {
  json top = json::array();
  for (const auto& [key, s] : ranked(kTopShown)) top.push_back({{"n", s.name}, {"c", s.coins}});
  return json{{"pieces", pieces_.size()}, {"senders", senders_.size()}, {"top", top}};
}

json GiftJar::contents() const {
  json list = json::array();
  for (const auto& p : pieces_) list.push_back({{"g", p.gift_id}, {"i", p.icon}, {"c", p.coins}});
  json last = nullptr, top = nullptr;
  // Empty keys are not stored, neither by drop nor on load, so an empty last_sender_ finds nothing
  // and stays null.
  if (auto it = senders_.find(last_sender_); it != senders_.end()) last = {{"n", it->second.name}, {"c", it->second.coins}};
  if (auto best = ranked(1); !best.empty()) top = {{"n", best[0].second.name}, {"c", best[0].second.coins}};
  return json{{"pieces", list}, {"last", last}, {"top", top}};
}

// Reuses the overlay's contents for the pieces, drops the top sender since it follows from the
// table, and replaces the last sender's name and coins with the key, which from_file can look up.
std::string GiftJar::to_file() const {
  json senders = json::array();
  for (const auto& [key, s] : senders_) senders.push_back({{"k", key}, {"n", s.name}, {"c", s.coins}});
  json doc = contents();
  doc.erase("top");
  doc["last"] = last_sender_;
  doc["senders"] = std::move(senders);
  doc["version"] = 1;
  return doc.dump();
}

GiftJar GiftJar::from_file(std::string_view text) {
  GiftJar jar;
  // With exceptions off, broken text yields a discarded value, which the object check then turns
  // into an empty jar.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return jar;
  if (doc.contains("pieces") && doc["pieces"].is_array()) {
    for (const auto& p : doc["pieces"]) {
      if (jar.pieces_.size() >= kMaxPieces) break;
      if (!p.is_object()) continue;
      jar.pieces_.push_back({v::whole_at(p, "g", 0, 0, INT64_MAX), usable_icon(v::text_at(p, "i", kMaxIcon + 1)) ? v::text_at(p, "i", kMaxIcon) : "",
                             v::whole_at(p, "c", 0, 0, 1'000'000)});
    }
  }
  if (doc.contains("senders") && doc["senders"].is_array()) {
    for (const auto& s : doc["senders"]) {
      if (jar.senders_.size() >= kMaxSenders) break;
      const auto key = v::text_at(s, "k", kMaxName);
      if (key.empty()) continue;
      jar.senders_[key] = JarSender{v::text_at(s, "n", kMaxName), v::whole_at(s, "c", 0, 0, kMaxCoins)};
    }
  }
  const auto last = v::text_at(doc, "last", kMaxName);
  // The last sender is restored only if its entry was loaded too.
  if (jar.senders_.count(last)) jar.last_sender_ = last;
  return jar;
}

}  // namespace tvx::live
