#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"

namespace tvx::live {

// The gifts a viewer can send, as `gifts.list` hands them to the pages:
// {id, name, name_th?, icon, diamond_count, cost, type} where `type` 1 marks a streakable gift.
class GiftCatalogue {
 public:
  GiftCatalogue() = default;
  GiftCatalogue(json gifts, std::string region, int64_t fetched_at_ms, std::string origin);

  const json& gifts() const { return gifts_; }
  const std::string& region() const { return region_; }
  int64_t fetched_at_ms() const { return fetched_at_ms_; }
  // "tiktok", "cache" or "builtin": where the list came from.
  const std::string& origin() const { return origin_; }
  std::size_t size() const { return gifts_.size(); }

  const json* find(int64_t id) const;

 private:
  json gifts_ = json::array();
  std::string region_;
  int64_t fetched_at_ms_ = 0;
  std::string origin_ = "builtin";
  std::unordered_map<int64_t, std::size_t> index_;
};

inline constexpr std::size_t kMaxGifts = 3000;
inline constexpr std::size_t kMaxCatalogueFile = 4 * 1024 * 1024;
inline constexpr const char* kCatalogueFile = "gifts.json";

// Cleans a list from the service or a file: entries need a positive id and a name; texts and
// prices are bounded, icons must be http(s) addresses; at most kMaxGifts entries.
json normalize_gifts(const json& raw);
// The coin price of one gift (first non-zero of cost, price, diamond_count), 0 when none.
int64_t gift_price(const json& gift);
// A few common gifts so that tests and the gift picker work before any catalogue was fetched.
GiftCatalogue builtin_gifts();

std::string catalogue_file_text(const GiftCatalogue& c);
std::optional<GiftCatalogue> parse_catalogue_file(std::string_view text);

}  // namespace tvx::live
