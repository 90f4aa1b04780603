#pragma once
// Pure decoding of TikTok's push protocol: frame bytes → response → messages → LiveEvents.
// No I/O; every size and count from the wire is bounded by DecodeLimits.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "live-helper/events/live_event.h"
#include "core/gzip.h"

namespace tvx::live::tiktok {

struct DecodeLimits {
  size_t max_frame = 1u << 20;          // one WebSocket message or fetch body
  size_t max_inflated = 4u << 20;       // a gzip payload after inflating
  size_t max_messages = 1000;           // messages handled per frame; the rest are dropped
  size_t max_text = 1000;               // bytes kept of a chat comment
  size_t max_name = 200;                // bytes kept of names, ids and addresses
  int64_t max_count = 1'000'000;        // likes, gift counts, viewers: larger is clamped
};

// The room facts a fetch result or push response carries for the next step.
struct FetchState {
  std::string cursor;
  std::string internal_ext;
  std::string push_server;
  std::map<std::string, std::string> route_params;
  int64_t heartbeat_ms = 0;  // 0 = the server did not say
  bool need_ack = false;
};

struct Decoded {
  std::string error;  // non-empty: the frame was refused as a whole
  std::string payload_type;  // "msg", "hb", "ack", ... as the frame says
  uint64_t log_id = 0;
  FetchState state;
  std::vector<LiveEvent> events;
  size_t unknown = 0;    // messages of types we do not translate
  size_t malformed = 0;  // messages that did not parse
  size_t dropped = 0;    // messages beyond max_messages
  // Social messages that are neither a follow nor a share: their display key (or "action N").
  std::vector<std::string> unplaced_social;
  bool ok() const { return error.empty(); }
};

using tvx::gunzip_capped;

// One binary WebSocket message of the push channel.
Decoded decode_push_frame(std::string_view frame, const DecodeLimits& limits, int64_t now_ms);
// The body of the signed room fetch (a bare response, possibly gzipped).
Decoded decode_fetch_result(std::string_view body, const DecodeLimits& limits, int64_t now_ms);
// One message of a response by its method name; false when the type is not one we translate
// (`*known` tells unknown from malformed).
bool decode_message(std::string_view method, std::string_view payload, int64_t msg_id,
                    const DecodeLimits& limits, int64_t now_ms, LiveEvent* out, bool* known);

// What a social message reports, from its display key (a key holding "follow" or "share"),
// and from its action only when there is no key.
enum class SocialKind { Follow, Share, Unknown };
SocialKind social_kind(std::string_view display_key, int64_t action);

// Frames the client sends.
std::string encode_heartbeat(uint64_t room_id);
std::string encode_ack(uint64_t log_id, std::string_view internal_ext);
std::string encode_enter_room(uint64_t room_id);

}  // namespace tvx::live::tiktok
