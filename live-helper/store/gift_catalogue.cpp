#include "live-helper/store/gift_catalogue.h"

#include <algorithm>

#include "live-helper/base/value_limits.h"

namespace tvx::live {
namespace {

std::optional<int64_t> as_id(const json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    const auto n = v.get<int64_t>();
    // An unsigned value above the int64_t range turns negative in the conversion, so this test
    // refuses it as well.
    return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Eighteen digits always fit in int64_t, so stoll below cannot throw. Leading zeros are
    // accepted: "007" gives 7.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int64_t n = std::stoll(s);
    return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
  }
  return std::nullopt;
}

std::string text_of(const json& o, const char* key, std::size_t max) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  std::string s = it->get<std::string>();
  if (s.size() > max) s.resize(max);
  return s;
}

int64_t number_of(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  const double d = it->get<double>();
  // Written as a negation so that NaN is refused too.
  if (!(d > 0)) return 0;
  // The cap is applied before the cast, since converting a double outside the int64_t range is
  // undefined. Fractions are cut off, so 0.5 gives 0 and counts as no price.
  return static_cast<int64_t>(std::min<double>(d, static_cast<double>(limits::kMaxGiftPrice)));
}

bool web_address(const std::string& s) {
  return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
}

}  // namespace

GiftCatalogue::GiftCatalogue(json gifts, std::string region, int64_t fetched_at_ms, std::string origin)
    : gifts_(std::move(gifts)), region_(std::move(region)), fetched_at_ms_(fetched_at_ms),
      origin_(std::move(origin)) {
  if (!gifts_.is_array()) gifts_ = json::array();
  // emplace keeps the first position when an id repeats. Positions are stored instead of pointers,
  // so the index stays valid when the catalogue is copied or moved.
  for (std::size_t i = 0; i < gifts_.size(); ++i) index_.emplace(gifts_[i].value("id", int64_t{0}), i);
}

// The result points into gifts_, so it must not be kept after this catalogue is assigned to or
// destroyed.
const json* GiftCatalogue::find(int64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &gifts_[it->second];
}

int64_t gift_price(const json& g) {
  // The order decides when several keys are present: cost 0 with price 5 gives 5, and cost 3 with
  // price 5 gives 3.
  for (const char* key : {"cost", "price", "diamond_count"}) {
    if (int64_t n = number_of(g, key); n > 0) return n;
  }
  return 0;
}

json normalize_gifts(const json& raw) {
  json out = json::array();
  if (!raw.is_array()) return out;
  std::unordered_map<int64_t, bool> seen;
  for (const auto& g : raw) {
    // The cap counts accepted entries, so skipped ones do not use it up.
    if (out.size() >= kMaxGifts) break;
    if (!g.is_object()) continue;
    auto id = as_id(g.value("id", json()));
    std::string name = text_of(g, "name", 100);
    // The first usable entry for an id wins. One refused for its missing name does not mark the id
    // as seen, so a later entry with that id can still be taken.
    if (!id || name.empty() || seen.count(*id)) continue;
    seen[*id] = true;
    json e{{"id", *id}, {"name", name}};
    if (auto th = text_of(g, "name_th", 100); !th.empty()) e["name_th"] = th;
    std::string icon = text_of(g, "icon", limits::kMaxText);
    // An unsuitable icon is blanked and the gift is kept.
    e["icon"] = web_address(icon) ? icon : "";
    const int64_t price = gift_price(g);
    // Both keys carry the same price, so normalizing an already normalized entry, as happens when
    // the cache is loaded, gives the same price again.
    e["diamond_count"] = price;
    e["cost"] = price;
    auto type = g.find("type");
    // Out-of-range integers are pulled to the nearest bound, so 250 becomes 100; a missing or
    // non-integer type becomes 0.
    e["type"] = (type != g.end() && type->is_number_integer()) ? std::clamp<int64_t>(type->get<int64_t>(), 0, 100) : 0;
    out.push_back(std::move(e));
  }
  return out;
}

GiftCatalogue builtin_gifts() {
  // id, English name, Thai name, price, streakable
  struct G { int64_t id; const char* name; const char* th; int64_t price; bool streak; };
  static const G kGifts[] = {
      {5655, "Rose", "กุหลาบ", 1, true},
      {5269, "TikTok", "ติ๊กต็อก", 1, true},
      {5487, "Finger Heart", "มินิฮาร์ท", 5, true},
      {5879, "Doughnut", "โดนัท", 30, true},
      {5585, "Confetti", "คอนเฟตติ", 100, false},
  };
  json list = json::array();
  for (const auto& g : kGifts) {
    list.push_back({{"id", g.id}, {"name", g.name}, {"name_th", g.th}, {"icon", ""},
                    {"diamond_count", g.price}, {"cost", g.price}, {"type", g.streak ? 1 : 0}});
  }
  return GiftCatalogue(std::move(list), "", 0, "builtin");
}

std::string catalogue_file_text(const GiftCatalogue& c) {
  return json{{"region", c.region()}, {"fetchedAt", c.fetched_at_ms()}, {"gifts", c.gifts()}}.dump();
}

std::optional<GiftCatalogue> parse_catalogue_file(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  json gifts = normalize_gifts(doc.value("gifts", json::array()));
  // A file without a usable gift counts as no cache, which lets the caller keep the list it
  // already has.
  if (gifts.empty()) return std::nullopt;
  // The type is tested first because value() with a string default throws when the stored value is
  // not a string.
  std::string region = doc.value("region", json("")).is_string() ? doc.value("region", std::string()) : "";
  if (region.size() > 20) region.clear();
  const auto at = doc.value("fetchedAt", json(0));
  return GiftCatalogue(std::move(gifts), std::move(region), at.is_number_integer() ? at.get<int64_t>() : 0,
                       "cache");
}

}  // namespace tvx::live
