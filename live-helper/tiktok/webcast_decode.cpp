/*
 * Turns the webcast service's protobuf bytes into LiveEvents and builds the frames sent back. A
 * push frame is unwrapped, inflated if needed and handed to the same response decoder that a
 * fetched HTTP body reaches directly; that decoder takes connection state from the response and
 * passes each message to a decoder chosen by method name. Sizes and counts are limited along the
 * way because the input comes from the network. The parsed objects live on an arena that ends with
 * the call, so results hold copies and nothing points back into it.
 */
#include "live-helper/tiktok/webcast_decode.h"

#include <google/protobuf/arena.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "live-helper/tiktok/proto/webcast.pb.h"

namespace tvx::live::tiktok {
namespace pb = tvx::webcast;

namespace {

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string clip(const std::string& s, size_t max) {
  // From here on s[max] exists, which the loop below relies on. With max 4 and two three-byte Thai
  // letters, s[4] is a continuation byte, so n steps back to 3 and one whole letter remains.
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Negative counts become 0 and large ones stop at max_count, so later sums start from a bounded
// value.
int64_t clamp_count(int64_t v, const DecodeLimits& l) { return std::clamp<int64_t>(v, 0, l.max_count); }

// Looks for the two gzip magic bytes, for bodies that arrive compressed without being labelled so.
bool is_gzip(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f &&
         static_cast<unsigned char>(b[1]) == 0x8b;
}

// An id of 0 is protobuf's value for an unset field, so user_id is then left as it was instead of
// becoming "0".
LiveUser user_of(const pb::User& u, const DecodeLimits& l) {
  LiveUser out;
  if (u.id() != 0) out.user_id = std::to_string(u.id());
  out.unique_id = clip(u.unique_id(), l.max_name);
  out.nickname = clip(u.nickname(), l.max_name);
  if (u.avatar_thumb().url_list_size() > 0) out.avatar = clip(u.avatar_thumb().url_list(0), l.max_name * 4);
  return out;
}

// The id given beside the message wins over the one inside its common part; if both are 0, msg_id
// is left unset.
void common_into(const pb::Common& c, int64_t msg_id, int64_t now_ms, LiveEvent* ev) {
  int64_t id = msg_id != 0 ? msg_id : c.msg_id();
  if (id != 0) ev->msg_id = std::to_string(id);
  if (c.room_id() != 0) ev->room_id = std::to_string(c.room_id());
  // A time far from now is the sender's clock gone wrong; ours is the better guess.
  int64_t t = c.create_time();
  // The window is seven days, 604,800,000 ms, either side of now. A time sent in seconds, such as
  // 1,700,000,000, falls far outside it and is replaced by now_ms.
  ev->ts_ms = (t > 0 && std::llabs(t - now_ms) < 7LL * 24 * 3600 * 1000) ? t : now_ms;
}

using google::protobuf::Arena;

// Every protobuf object of one frame (the frame, its response, each message) lives on one
// arena that starts in a block kept per thread: decoding a frame then costs a few allocations
// instead of several per message.
google::protobuf::ArenaOptions frame_arena_options() {
  constexpr size_t kBlock = 256 * 1024;
  // The arena does not own this block, and each new arena on the thread starts again at its
  // beginning. Two arenas built from these options must therefore never be alive on one thread at
  // once, which is why callers pass theirs down to decode_response.
  thread_local std::unique_ptr<char[]> block(new char[kBlock]);
  google::protobuf::ArenaOptions o;
  o.initial_block = block.get();
  o.initial_block_size = kBlock;
  return o;
}

// The message parsed from `payload` on `arena`, or null when the bytes are not one.
template <typename Msg>
Msg* parse(Arena& arena, std::string_view payload) {
  // The message belongs to the arena even when parsing fails, so the pointer must not be deleted
  // or kept past the arena.
  Msg* m = Arena::CreateMessage<Msg>(&arena);
  return m->ParseFromArray(payload.data(), static_cast<int>(payload.size())) ? m : nullptr;
}

// Declared ahead because decode_response calls it for each message.
bool decode_one(std::string_view method, std::string_view payload, int64_t msg_id, const DecodeLimits& l,
                int64_t now_ms, Arena& arena, LiveEvent* ev, bool* known, std::string* unplaced);

Decoded decode_response(std::string_view bytes, const DecodeLimits& limits, int64_t now_ms, Arena& arena) {
  Decoded d;
  const pb::FetchResult* parsed = parse<pb::FetchResult>(arena, bytes);
  if (!parsed) {
    d.error = "bad response";
    return d;
  }
  const pb::FetchResult& r = *parsed;
  d.state.cursor = clip(r.cursor(), limits.max_text);
  d.state.internal_ext = clip(r.internal_ext(), limits.max_text * 4);
  d.state.push_server = clip(r.push_server(), limits.max_text);
  // Kept between 0 and ten minutes; an unset field stays 0.
  d.state.heartbeat_ms = std::clamp<int64_t>(r.heartbeat_duration(), 0, 600'000);
  d.state.need_ack = r.need_ack();
  for (const auto& [k, v] : r.route_params()) {
    if (d.state.route_params.size() >= 64) break;
    d.state.route_params.emplace(clip(k, limits.max_name), clip(v, limits.max_text));
  }
  int n = r.messages_size();
  // Messages past the limit are counted but not decoded: 120 messages with a limit of 100 decode
  // the first 100 and give dropped = 20.
  size_t take = std::min<size_t>(static_cast<size_t>(n), limits.max_messages);
  d.dropped = static_cast<size_t>(n) - take;
  d.events.reserve(take);
  for (size_t i = 0; i < take; ++i) {
    const auto& m = r.messages(static_cast<int>(i));
    LiveEvent ev;
    bool known = false;
    std::string unplaced;
    // The order of these branches matters. An unplaced social message also has known == false, so
    // it must be caught before the counters; once 16 are kept, further ones fall through and count
    // as unknown.
    if (decode_one(m.method(), m.payload(), m.msg_id(), limits, now_ms, arena, &ev, &known, &unplaced))
      d.events.push_back(std::move(ev));
    else if (!unplaced.empty() && d.unplaced_social.size() < 16)
      d.unplaced_social.push_back(std::move(unplaced));
    else if (known)
      ++d.malformed;
    else
      ++d.unknown;
  }
  return d;
}

// Inflates when the bytes are gzip; refuses the frame when they are too large either way.
bool unpack(std::string_view in, bool gzip, const DecodeLimits& limits, std::string* buf,
            std::string_view* out, std::string* error) {
  // Plain input is not copied: `out` views either `in` or `*buf`, so both must outlive it.
  if (!gzip && !is_gzip(in)) {
    *out = in;
    return true;
  }
  if (!gunzip_capped(in, limits.max_inflated, buf, error)) return false;
  *out = *buf;
  return true;
}

// Returns true with `ev` filled. False with `*known` true means a handled method whose bytes did
// not parse; false with `*known` false means a message that is no event here. Each false return
// comes before the first write to `ev`.
bool decode_one(std::string_view method, std::string_view payload, int64_t msg_id, const DecodeLimits& l,
                int64_t now_ms, Arena& arena, LiveEvent* ev, bool* known, std::string* unplaced) {
  *known = true;
  // Name, icon and diamonds come from the nested gift; when it is absent protobuf hands back an
  // empty one, giving an empty name and 0 diamonds. `diamonds` is the gift's own value, not
  // multiplied by repeat_count.
  if (method == "WebcastGiftMessage") {
    const auto* parsed = parse<pb::GiftMessage>(arena, payload);
    if (!parsed) return false;
    const pb::GiftMessage& m = *parsed;
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::Gift;
    ev->user = user_of(m.user(), l);
    // Falls back to the nested gift's id when the message has none of its own.
    ev->gift_id = m.gift_id() != 0 ? m.gift_id() : m.gift().id();
    ev->gift_name = clip(m.gift().name(), l.max_name);
    if (m.gift().image().url_list_size() > 0) ev->gift_icon = clip(m.gift().image().url_list(0), l.max_name * 4);
    ev->diamonds = clamp_count(m.gift().diamond_count(), l);
    ev->streakable = m.gift().combo() || m.gift().type() == 1;
    // A count below one is a broken sender; one gift is what was sent.
    ev->repeat_count = std::max<int64_t>(1, clamp_count(m.repeat_count(), l));
    ev->repeat_end = m.repeat_end() != 0;
    if (m.group_id() != 0) ev->group_id = std::to_string(m.group_id());
    return true;
  }
  if (method == "WebcastLikeMessage") {
    const auto* parsed = parse<pb::LikeMessage>(arena, payload);
    if (!parsed) return false;
    const pb::LikeMessage& m = *parsed;
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::Like;
    ev->user = user_of(m.user(), l);
    ev->like_count = clamp_count(m.count(), l);
    // The room's running total gets its own ceiling, INT32_MAX, instead of the per-event
    // max_count.
    ev->total_likes = std::clamp<int64_t>(m.total(), 0, INT32_MAX);
    return true;
  }
  if (method == "WebcastChatMessage") {
    const auto* parsed = parse<pb::ChatMessage>(arena, payload);
    if (!parsed) return false;
    const pb::ChatMessage& m = *parsed;
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::Chat;
    ev->user = user_of(m.user(), l);
    ev->comment = clip(m.content(), l.max_text);
    return true;
  }
  // An unset action reads as 0, so such a message counts as a join just like action 1.
  if (method == "WebcastMemberMessage") {
    const auto* parsed = parse<pb::MemberMessage>(arena, payload);
    if (!parsed) return false;
    const pb::MemberMessage& m = *parsed;
    // Other member actions (leaving, being muted) are not events we show.
    if (m.action() != 1 && m.action() != 0) {
      *known = false;
      return false;
    }
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::Join;
    ev->user = user_of(m.user(), l);
    return true;
  }
  if (method == "WebcastSocialMessage") {
    const auto* parsed = parse<pb::SocialMessage>(arena, payload);
    if (!parsed) return false;
    const pb::SocialMessage& m = *parsed;
    const std::string& key = m.common().display_text().key();
    // The kind is settled before anything else is filled in, so a message that is neither follow
    // nor share leaves `ev` untouched.
    switch (social_kind(key, m.action())) {
      case SocialKind::Follow: ev->kind = EventKind::Follow; break;
      case SocialKind::Share: ev->kind = EventKind::Share; break;
      case SocialKind::Unknown:
        *known = false;
        // Records what could not be placed: the display key, or text such as "action 7" when there
        // is no key. decode_message passes null here.
        if (unplaced) *unplaced = key.empty() ? "action " + std::to_string(m.action()) : clip(key, l.max_name);
        return false;
    }
    common_into(m.common(), msg_id, now_ms, ev);
    ev->user = user_of(m.user(), l);
    return true;
  }
  if (method == "WebcastRoomUserSeqMessage") {
    const auto* parsed = parse<pb::RoomUserSeqMessage>(arena, payload);
    if (!parsed) return false;
    const pb::RoomUserSeqMessage& m = *parsed;
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::Viewers;
    ev->viewers = clamp_count(m.total(), l);
    return true;
  }
  if (method == "WebcastControlMessage") {
    const auto* parsed = parse<pb::ControlMessage>(arena, payload);
    if (!parsed) return false;
    const pb::ControlMessage& m = *parsed;
    if (m.action() != 3 && m.action() != 4) {  // pause/resume are not the end
      *known = false;
      // With `*known` cleared, decode_response counts this as unknown and not as malformed.
      return false;
    }
    common_into(m.common(), msg_id, now_ms, ev);
    ev->kind = EventKind::StreamEnd;
    return true;
  }
  *known = false;
  return false;
}

}  // namespace

// A non-empty key decides alone and the action is ignored: a key containing "share" with action 1
// gives Share. "follow" is tested first, so a key with both words is a Follow.
SocialKind social_kind(std::string_view key, int64_t action) {
  if (!key.empty()) {
    // Lowercases the key's side only, so `word` must be given in lower case.
    auto has = [&](std::string_view word) {
      return std::search(key.begin(), key.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
             }) != key.end();
    };
    if (has("follow")) return SocialKind::Follow;
    if (has("share")) return SocialKind::Share;
    return SocialKind::Unknown;
  }
  // Rooms without a display key: what older clients observed of the action field.
  if (action == 1) return SocialKind::Follow;
  if (action == 2 || action == 3) return SocialKind::Share;
  return SocialKind::Unknown;
}

// Uses a plain arena of its own, not the per-thread block. `known` must not be null, since
// decode_one writes through it at once.
bool decode_message(std::string_view method, std::string_view payload, int64_t msg_id, const DecodeLimits& l,
                    int64_t now_ms, LiveEvent* ev, bool* known) {
  Arena arena;
  return decode_one(method, payload, msg_id, l, now_ms, arena, ev, known, nullptr);
}

Decoded decode_push_frame(std::string_view frame, const DecodeLimits& limits, int64_t now_ms) {
  Decoded d;
  // Checked before parsing, so an oversized frame costs no decoding work.
  if (frame.size() > limits.max_frame) {
    d.error = "frame too large";
    return d;
  }
  Arena arena(frame_arena_options());
  const pb::PushFrame* parsed = parse<pb::PushFrame>(arena, frame);
  if (!parsed) {
    d.error = "bad frame";
    return d;
  }
  const pb::PushFrame& f = *parsed;
  d.payload_type = clip(f.payload_type(), 32);
  d.log_id = f.log_id();
  // Other frame types are not errors: they return with payload_type and log_id set and no events.
  // The uncut type is compared, not the clipped copy.
  if (f.payload_type() != "msg") return d;
  auto it = f.headers().find("compress_type");
  bool gzip = it != f.headers().end() && it->second == "gzip";
  std::string buf;
  std::string_view body;
  // `body` may view the payload held on the arena or `buf`; both last until this function returns.
  // On failure the result still carries the frame's type and log_id.
  if (!unpack(f.payload(), gzip, limits, &buf, &body, &d.error)) return d;
  Decoded r = decode_response(body, limits, now_ms, arena);
  // decode_response starts a fresh result that knows nothing of the enclosing frame, so the two
  // envelope fields are carried over.
  r.payload_type = std::move(d.payload_type);
  r.log_id = d.log_id;
  return r;
}

// An HTTP body has no push frame around it, hence no compression header; the magic bytes alone
// decide whether to inflate. max_frame limits the size as received, max_inflated the size after.
Decoded decode_fetch_result(std::string_view body, const DecodeLimits& limits, int64_t now_ms) {
  Decoded d;
  if (body.size() > limits.max_frame) {
    d.error = "fetch result too large";
    return d;
  }
  std::string buf;
  std::string_view bytes;
  if (!unpack(body, false, limits, &buf, &bytes, &d.error)) return d;
  Arena arena(frame_arena_options());
  return decode_response(bytes, limits, now_ms, arena);
}

// The room id is serialized as a message of its own, and those bytes become the payload of the
// outer frame.
std::string encode_heartbeat(uint64_t room_id) {
  pb::Heartbeat hb;
  hb.set_room_id(room_id);
  pb::PushFrame f;
  f.set_payload_encoding("pb");
  f.set_payload_type("hb");
  f.set_payload(hb.SerializeAsString());
  return f.SerializeAsString();
}

// Here the payload is internal_ext's bytes as they are, not a nested message, and log_id names the
// frame being acknowledged.
std::string encode_ack(uint64_t log_id, std::string_view internal_ext) {
  pb::PushFrame f;
  f.set_log_id(log_id);
  f.set_payload_encoding("pb");
  f.set_payload_type("ack");
  f.set_payload(std::string(internal_ext));
  return f.SerializeAsString();
}

// Differs from encode_heartbeat's frame only in the payload type.
std::string encode_enter_room(uint64_t room_id) {
  pb::Heartbeat enter;  // the enter request leads with the room id as the heartbeat does
  enter.set_room_id(room_id);
  pb::PushFrame f;
  f.set_payload_encoding("pb");
  f.set_payload_type("im_enter_room");
  f.set_payload(enter.SerializeAsString());
  return f.SerializeAsString();
}

}  // namespace tvx::live::tiktok
