#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace tvx::live {

struct WheelTrigger {
  std::string id;
  std::string type;  // gift, like, like_shared, follow, share, chat_cmd
  std::string gift_id;
  int64_t count = 1;
  std::string command;  // lower-case
  int64_t cooldown_s = 0;
};

struct WheelItem {
  std::string id;
  bool is_win = false;
  std::string action_id;
  int64_t value = 0;
};

struct Wheel {
  std::string id;
  std::string name;
  std::vector<WheelTrigger> triggers;  // switched-on, valid ones only
  std::vector<WheelItem> items;
};

// The preset's `spinRoulettes`, bounded and cleaned: switched-off and broken triggers dropped,
// WIN items of 0 or out of range dropped, action items without an id dropped.
std::vector<Wheel> parse_wheels(const json& preset);

// What happened on the stream, as the wheel triggers see it.
struct TriggerInput {
  enum class Kind { Gift, Like, Follow, Share, Chat } kind = Kind::Gift;
  std::string viewer;   // the viewer's user name
  std::string gift_id;  // gift: its id as text
  int64_t count = 1;    // gift: pieces; like: this message's likes
  int64_t total_likes = 0;  // like: the stream's running total when the source sends one
  std::string comment;  // chat
};

struct SpinRequest {
  std::string wheel_id;
  std::string viewer;
};

// Decides which wheels a stream event spins. Keeps the per-viewer and per-stream like counts
// and the chat cooldowns; the caller supplies the time (steady milliseconds).
class WheelTriggers {
 public:
  static constexpr int64_t kMaxSpinsPerEvent = 10;

  std::vector<SpinRequest> on_event(const std::vector<Wheel>& wheels, const TriggerInput& in, int64_t now_ms);
  // A new stream: like counts and cooldowns start again.
  void reset();

 private:
  std::unordered_map<std::string, int64_t> viewer_likes_;
  int64_t stream_likes_ = 0;
  std::unordered_map<std::string, int64_t> last_chat_ms_;  // trigger id + viewer → time
};

// Fills the buffer with bytes from a cryptographic source.
using RandomBytes = std::function<void(unsigned char* out, std::size_t n)>;
// The system's cryptographic generator (OpenSSL's RAND_bytes, seeded by the kernel).
RandomBytes system_random();
// A uniform index in [0, n): one 32-bit draw, redrawn while it falls in the uneven tail so that
// no slot is favoured. `n` must be between 1 and 2^32.
std::size_t uniform_index(std::size_t n, const RandomBytes& random);

// Labels for the overlay: a WIN item as "+5 Win", an action item as its action's name.
json wheel_view(const Wheel& wheel, const json& preset);

}  // namespace tvx::live
