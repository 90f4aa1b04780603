/*
 * Runs a timed contest that ranks senders by coins. parse_auction_args turns raw arguments into a
 * setup or an error text, start opens the contest, add collects gifts per sender key, and tick
 * closes it and hands out the result once. Callers supply the time, and must keep calling tick
 * because the contest does not end by itself. view can be asked for at any point.
 */
#include "live-helper/overlays/auction.h"

#include <algorithm>
#include <cctype>

#include "live-helper/overlays/json_values.h"

namespace tvx::live {
namespace v = overlay_values;

namespace {
bool is_image_data_url(const std::string& s) {
  for (const char* prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/gif;base64,",
                             "data:image/webp;base64,"}) {
    const std::string p(prefix);
    if (s.compare(0, p.size(), p) == 0) {
      // Checks the characters without decoding them, so an empty payload after the prefix also
      // passes.
      return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(p.size()), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '/' || c == '=';
      });
    }
  }
  return false;
}
}  // namespace

std::variant<AuctionSetup, std::string> parse_auction_args(const json& args) {
  AuctionSetup setup;
  std::string topic = v::text_at(args, "topic", 480);
  const auto b = topic.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string("ใส่หัวข้อกิจกรรมก่อน");
  setup.topic = topic.substr(b, topic.find_last_not_of(" \t\r\n") - b + 1);
  if (args.contains("imagePath") && args["imagePath"].is_string()) {
    const auto& image = args["imagePath"].get_ref<const std::string&>();
    // The size is tested before the character scan, so an oversized string is not walked. An empty
    // string is accepted and means no picture.
    if (image.size() > kMaxAuctionImage) return std::string("รูปของรางวัลใหญ่เกินไป (ไม่เกิน 1500 KB)");
    if (!image.empty() && !is_image_data_url(image)) return std::string("รูปของรางวัลต้องเป็นไฟล์รูปภาพ");
    setup.image = image;
  }
  // 2 minutes and 30 seconds give 150. Both parts may be zero separately, but a total of zero is
  // refused below.
  setup.duration_s = v::whole_at(args, "minutes", 5, 0, 1440) * 60 + v::whole_at(args, "seconds", 0, 0, 59);
  if (setup.duration_s <= 0) return std::string("ตั้งเวลากิจกรรมก่อน");
  return setup;
}

void Auction::start(AuctionSetup setup, int64_t now_ms) {
  setup_ = std::move(setup);
  active_ = true;
  // Totals from the previous contest are dropped. `seq_` keeps counting, which does no harm
  // because only the order of its values matters.
  senders_.clear();
  end_ms_ = now_ms + setup_.duration_s * 1000;
}

void Auction::add(const std::string& key, const std::string& name, const std::string& avatar, int64_t coins,
                       int64_t now_ms) {
  // A gift at exactly `end_ms_` is too late, which matches tick, where the contest ends at that
  // same moment.
  if (!active_ || coins <= 0 || key.empty() || now_ms >= end_ms_) return;
  auto it = senders_.find(key);
  if (it == senders_.end()) {
    // At the cap new senders are turned away, while those already listed keep adding coins.
    if (senders_.size() >= kMaxSenders) return;  // the top three are long decided by then
    it = senders_.emplace(key, AuctionSender{key, name, avatar, 0, 0}).first;
  }
  it->second.coins = std::min<int64_t>(it->second.coins + coins, 4'000'000'000'000LL);
  // An empty name or avatar keeps the one from an earlier gift.
  if (!name.empty()) it->second.name = name;
  if (!avatar.empty()) it->second.avatar = avatar;
  // Stamped on every gift, so a tie goes to whoever reached the total first: if A gets to 100 with
  // gift 7 and B with gift 9, A stays ahead.
  it->second.reached = ++seq_;
}

std::vector<AuctionSender> Auction::top(std::size_t n) const {
  std::vector<AuctionSender> all;
  all.reserve(senders_.size());
  for (const auto& [k, s] : senders_) all.push_back(s);
  const auto count = std::min(n, all.size());
  // Only the first `count` places are put in order, which is cheaper than sorting every sender.
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(),
                    [](const auto& a, const auto& b) { return a.coins != b.coins ? a.coins > b.coins : a.reached < b.reached; });
  all.resize(count);
  return all;
}

json Auction::top_json() const {
  json list = json::array();
  for (const auto& s : top(3)) {
    list.push_back({{"name", s.name.empty() ? s.key : s.name}, {"coins", s.coins}, {"uniqueId", s.key}, {"avatar", s.avatar}});
  }
  return list;
}

std::optional<json> Auction::tick(int64_t now_ms) {
  if (!active_ || now_ms < end_ms_) return std::nullopt;
  // Cleared so that later ticks return nothing. The senders stay, so view still shows the final
  // top three until start or reset.
  active_ = false;
  return json{{"topic", setup_.topic}, {"topSenders", top_json()}};
}

void Auction::reset() {
  active_ = false;
  senders_.clear();
}

json Auction::view(int64_t now_ms) const {
  // Rounds up to whole seconds: 1 ms left shows as 1, and 0 is shown only once the time is up.
  const int64_t left = active_ ? (std::max<int64_t>(end_ms_ - now_ms, 0) + 999) / 1000 : 0;
  return json{{"active", active_}, {"topic", setup_.topic},   {"image", setup_.image},
              {"duration", setup_.duration_s}, {"timeLeft", left}, {"top", top_json()}};
}

}  // namespace tvx::live
