/*
 * Holds the catalogue in use and mirrors it to a cache file. Construction starts from the built-in
 * gifts and switches to the cache only if that yields a usable list. A replacement is normalized,
 * swapped in memory and then written out.
 */
#include "live-helper/store/gift_store.h"

namespace tvx::live {

// The folder is kept by reference, so it must outlive the store.
GiftStore::GiftStore(const DataFolder& folder) : folder_(folder), current_(builtin_gifts()) {
  if (auto text = folder_.read(kCatalogueFile, kMaxCatalogueFile)) {
    if (auto cached = parse_catalogue_file(*text)) current_ = std::move(*cached);
  }
}

std::optional<std::string> GiftStore::replace(const json& raw_gifts, const std::string& region,
                                              int64_t now_ms, std::optional<std::string>* cache_error,
                                              bool* changed) {
  json gifts = normalize_gifts(raw_gifts);
  if (gifts.empty()) return std::string("รายการของขวัญที่ได้มาว่างเปล่า");
  std::string r = region.size() <= 20 ? region : std::string();
  // Must run before current_ is overwritten and while gifts and r still hold their values, as both
  // are moved from next.
  if (changed) *changed = gifts != current_.gifts() || r != current_.region();
  current_ = GiftCatalogue(std::move(gifts), std::move(r), now_ms, "tiktok");
  auto err = folder_.write(kCatalogueFile, catalogue_file_text(current_));
  // The new catalogue is already in use here, so a failed write affects only the file.
  if (cache_error) *cache_error = std::move(err);
  return std::nullopt;
}

}  // namespace tvx::live
