#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "live-helper/store/data_folder.h"
#include "live-helper/store/gift_catalogue.h"

namespace tvx::live {

// The current gift catalogue and its cache file in the data folder: loaded from the cache at
// start (the built-in list when there is none), replaced when a fetch succeeds.
class GiftStore {
 public:
  explicit GiftStore(const DataFolder& folder);
  const GiftCatalogue& catalogue() const { return current_; }
  // Takes a freshly fetched list; returns an error text when it holds no usable gift (the
  // current catalogue stays). A failure to write the cache is logged by the caller, not fatal.
  // `changed` tells whether the gifts or the region differ from the catalogue held before.
  std::optional<std::string> replace(const json& raw_gifts, const std::string& region, int64_t now_ms,
                                     std::optional<std::string>* cache_error = nullptr, bool* changed = nullptr);

 private:
  const DataFolder& folder_;
  GiftCatalogue current_;
};

}  // namespace tvx::live
