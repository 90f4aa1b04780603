#pragma once
// Stand-in events described as JSON, turned into TikTok's webcast messages and push frames.
//   {"type":"gift","user":"alice","giftId":5655,"repeat":3,"end":false,"group":9}
//   {"type":"streak","user":"alice","giftId":5655,"steps":5}   (five steps, the last ends it)
//   {"type":"like","user":"bob","count":15}   {"type":"chat","user":"carol","comment":"hi"}
//   {"type":"join"|"follow"|"share","user":"dan"}   (follow/share: "displayKey", "action" optional)
//   {"type":"viewers","count":321}
//   {"type":"end"}   (the control message that ends the stream)
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/gzip.h"

namespace tvx::dev::tiktok {

struct GiftInfo {
  int64_t id;
  const char* name;
  int diamonds;
  bool combo;
};
const std::vector<GiftInfo>& gift_catalogue();

// The pictures the stand-in hands out, and serves: <prefix>gifts/<gift id>.png and
// <prefix>avatars/<viewer id>.png (generated, one look per id).
inline constexpr const char* kPicturesPrefix = "/tiktok-media/";
std::string gift_picture_url(const std::string& origin, int64_t gift_id);
std::string avatar_url(const std::string& origin, int64_t user_id);

struct BuiltMessage {
  std::string serialized;  // a serialised webcast Message (method, payload, msg_id)
};

struct ScriptContext {
  int64_t room_id = 0;
  int64_t* next_msg_id = nullptr;
  int64_t* total_likes = nullptr;
  std::string media_origin;  // for gift and avatar pictures
};

// Expands `events` into messages; false with `error` on the first bad event (nothing built).
bool build_messages(const std::vector<nlohmann::json>& events, ScriptContext& ctx,
                    std::vector<std::string>* out, std::string* error);

// One "msg" push frame holding `messages` (serialised Message values), gzipped or plain.
std::string build_push_frame(const std::vector<std::string>& messages, uint64_t log_id, bool gzip,
                             int64_t heartbeat_ms);
// The body of the signed room fetch: cursor, push server, route params, recent messages.
std::string build_fetch_result(const std::string& push_server, int64_t room_id,
                               const std::vector<std::string>& messages,
                               const std::vector<std::pair<std::string, std::string>>& extra_route_params = {});
// The server's answer to a client heartbeat.
std::string build_heartbeat_reply(uint64_t room_id);

using tvx::gzip_bytes;  // core/gzip.h

}  // namespace tvx::dev::tiktok
