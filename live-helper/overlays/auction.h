#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json.h"

namespace tvx::live {

struct AuctionSetup {
  std::string topic;
  std::string image;  // a data:image/... URL or empty
  int64_t duration_s = 300;
};

// A prize picture of 1500 KB becomes about 2 MB of Base64; anything larger is refused.
inline constexpr std::size_t kMaxAuctionImage = 2'100'000;

// `auction.start`'s arguments checked: topic needed, image only as a bounded data:image URL.
std::variant<AuctionSetup, std::string> parse_auction_args(const json& args);

struct AuctionSender {
  std::string key;  // the viewer's user name (stable within the event)
  std::string name;
  std::string avatar;
  int64_t coins = 0;
  uint64_t reached = 0;  // order of the last gift: the earlier sender keeps a tied place
};

// The auction: the three viewers who send the most coins within the time.
class Auction {
 public:
  static constexpr std::size_t kMaxSenders = 20000;

  void start(AuctionSetup setup, int64_t now_ms);
  void add(const std::string& key, const std::string& name, const std::string& avatar, int64_t coins, int64_t now_ms);
  // The `auction-done` payload {topic, topSenders} once the time is up.
  std::optional<json> tick(int64_t now_ms);
  // Cancelled: nothing is reported as finished.
  void reset();
  bool active() const { return active_; }
  std::vector<AuctionSender> top(std::size_t n) const;
  // What the overlay draws: {active, topic, image, duration, timeLeft, top}.
  json view(int64_t now_ms) const;

 private:
  json top_json() const;

  bool active_ = false;
  AuctionSetup setup_;
  int64_t end_ms_ = 0;
  uint64_t seq_ = 0;
  std::unordered_map<std::string, AuctionSender> senders_;
};

}  // namespace tvx::live
