#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// One gift picture lying in the jar; the overlay sizes it by its coin price.
struct JarPiece {
  int64_t gift_id = 0;
  std::string icon;
  int64_t coins = 0;
};

struct JarSender {
  std::string name;
  int64_t coins = 0;
};

// The gift jar's contents and senders. The same for every preset, kept in the data folder so
// that a restart finds the jar as it was.
class GiftJar {
 public:
  static constexpr std::size_t kMaxPieces = 600;    // older pieces leave the jar first
  static constexpr int64_t kMaxDrop = 60;           // pieces one gift or one test drops
  static constexpr std::size_t kMaxSenders = 5000;  // the smallest sender makes room
  static constexpr std::size_t kTopShown = 10;

  // Drops min(count, kMaxDrop) pieces of a gift; `sender_key` empty for tests (no sender is
  // counted). Returns the pieces that fell, for the overlay to animate.
  std::vector<JarPiece> drop(const JarPiece& piece, int64_t count, const std::string& sender_key = {},
                             const std::string& sender_name = {});
  void clear();

  std::size_t pieces() const { return pieces_.size(); }
  std::size_t senders() const { return senders_.size(); }
  // {pieces, senders, top: [{n, c}]} as `giftJar.get` answers.
  json figures() const;
  // {pieces: [{g, i, c}], last: {n, c} | null, top: {n, c} | null}: what the overlay draws.
  json contents() const;

  std::string to_file() const;
  // A damaged or foreign file gives an empty jar; sizes are bounded as on the way in.
  static GiftJar from_file(std::string_view text);

 private:
  std::vector<std::pair<std::string, JarSender>> ranked(std::size_t n) const;

  std::deque<JarPiece> pieces_;
  std::unordered_map<std::string, JarSender> senders_;
  std::string last_sender_;
};

inline constexpr const char* kGiftJarFile = "giftJar.json";
inline constexpr std::size_t kMaxGiftJarFile = 4 * 1024 * 1024;

}  // namespace tvx::live
