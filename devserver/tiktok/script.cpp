/*
 * Turns scripted JSON events into serialised webcast protobuf messages and packs such messages
 * into the frames and answers a client reads. build_messages makes one or more wrapped messages
 * per event; build_push_frame and build_fetch_result parse them back into a FetchResult, which
 * goes out inside a push frame or as the body of the fetch. Message ids and the like total belong
 * to the caller and are reached through ScriptContext, so successive calls continue the same
 * numbering.
 */
#include "devserver/tiktok/script.h"

#include <algorithm>
#include <chrono>

#include "live-helper/tiktok/proto/webcast.pb.h"

namespace tvx::dev::tiktok {
namespace pb = tvx::webcast;
using nlohmann::json;

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Stand-in viewers: the same name is always the same id.
int64_t user_id_of(const std::string& name) {
  // Xor-then-multiply hash over the bytes, wrapping modulo 2^64. The remainder plus one lies in 1
  // to 9e18, so the id fits a signed 64-bit integer and is never zero.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return static_cast<int64_t>(h % 9'000'000'000'000'000'000ull) + 1;
}

// The id comes from "user" alone; "nickname" changes just the displayed name and falls back to the
// user name. The avatar address is built from the same id.
void fill_user(pb::User* u, const json& ev, const ScriptContext& ctx) {
  std::string name = ev.value("user", std::string("viewer"));
  u->set_id(user_id_of(name));
  u->set_unique_id(name);
  u->set_nickname(ev.value("nickname", name));
  u->mutable_avatar_thumb()->add_url_list(avatar_url(ctx.media_origin, u->id()));
}

// `id` must be the one later given to wrap(), since the message id stands both in the common block
// and in the envelope.
void fill_common(pb::Common* c, const std::string& method, int64_t id, const ScriptContext& ctx) {
  c->set_method(method);
  c->set_msg_id(id);
  c->set_room_id(ctx.room_id);
  c->set_create_time(now_ms());
}

// Puts the payload in the envelope that names its type; the result is the form kept in the history
// and parsed again by the frame builders.
std::string wrap(const std::string& method, const google::protobuf::MessageLite& m, int64_t id) {
  pb::Message out;
  out.set_method(method);
  out.set_payload(m.SerializeAsString());
  out.set_msg_id(id);
  return out.SerializeAsString();
}

// The pointer leads into the static catalogue, so it stays valid after the call; null means the id
// is not in it.
const GiftInfo* find_gift(int64_t id) {
  for (const auto& g : gift_catalogue())
    if (g.id == id) return &g;
  return nullptr;
}

// Builds one step of a gift: `repeat` is the count reached so far, and `group` ties the steps of
// one streak together while `id` differs from step to step.
std::string gift_message(const json& ev, const GiftInfo& g, int64_t repeat, bool end, int64_t group,
                         int64_t id, const ScriptContext& ctx) {
  pb::GiftMessage m;
  fill_common(m.mutable_common(), "WebcastGiftMessage", id, ctx);
  m.set_gift_id(g.id);
  m.set_repeat_count(repeat);
  m.set_repeat_end(end ? 1 : 0);
  m.set_group_id(group);
  m.set_group_count(1);
  fill_user(m.mutable_user(), ev, ctx);
  auto* gs = m.mutable_gift();
  gs->set_id(g.id);
  gs->set_name(g.name);
  gs->set_diamond_count(g.diamonds);
  gs->set_combo(g.combo);
  // The same 1 or 2 the gift list reports for this gift, so the two must change together.
  gs->set_type(g.combo ? 1 : 2);
  gs->mutable_image()->add_url_list(gift_picture_url(ctx.media_origin, g.id));
  return wrap("WebcastGiftMessage", m, id);
}

}  // namespace

std::string gift_picture_url(const std::string& origin, int64_t gift_id) {
  return origin + kPicturesPrefix + "gifts/" + std::to_string(gift_id) + ".png";
}

std::string avatar_url(const std::string& origin, int64_t user_id) {
  return origin + kPicturesPrefix + "avatars/" + std::to_string(user_id) + ".png";
}

const std::vector<GiftInfo>& gift_catalogue() {
  static const std::vector<GiftInfo> gifts = {
      {5655, "Rose", 1, true},          {5269, "TikTok", 1, true},      {5487, "Finger Heart", 5, true},
      {5658, "Perfume", 20, true},      {5879, "Doughnut", 30, true},   {6064, "GG", 1, true},
      {5827, "Ice Cream Cone", 1, true}, {6427, "Hat and Mustache", 99, false},
      {11046, "Galaxy", 1000, false},   {6369, "Lion", 29999, false},   {7934, "Universe", 34999, false}};
  return gifts;
}

bool build_messages(const std::vector<json>& events, ScriptContext& ctx, std::vector<std::string>* out,
                    std::string* error) {
  // Works on local copies of the output and both counters. They are written back after the last
  // event has passed, so a bad event leaves the caller's ids, like total and messages as they
  // were.
  std::vector<std::string> built;
  int64_t likes = *ctx.total_likes;
  int64_t next = *ctx.next_msg_id;
  for (const auto& ev : events) {
    if (!ev.is_object() || !ev.contains("type") || !ev["type"].is_string()) {
      *error = "every event needs a \"type\"";
      return false;
    }
    // Checked apart from the other fields so that a wrong "user" gets its own error text; other
    // wrong types end in the catch below.
    if (ev.contains("user") && !ev["user"].is_string()) {
      *error = "\"user\" must be a text";
      return false;
    }
    std::string type = ev["type"];
    try {
      if (type == "gift" || type == "streak") {
        const GiftInfo* g = find_gift(ev.value("giftId", int64_t{5655}));
        if (!g) {
          *error = "unknown giftId";
          return false;
        }
        // Without a "group" the id of the first message serves as one. With next at 100, a streak
        // of 5 steps gets ids 100 to 104, all in group 100, with repeat counts 1 to 5 and
        // repeat_end set on the last.
        int64_t group = ev.value("group", next);
        if (type == "gift") {
          bool end = ev.value("end", true);
          built.push_back(gift_message(ev, *g, ev.value("repeat", int64_t{1}), end, group, next++, ctx));
        } else {
          // A streak has at least one step, so it has a last one that ends it; the upper bound
          // limits how many messages a single event can expand to.
          int64_t steps = std::clamp<int64_t>(ev.value("steps", int64_t{5}), 1, 10000);
          for (int64_t i = 1; i <= steps; ++i)
            built.push_back(gift_message(ev, *g, i, i == steps, group, next++, ctx));
        }
      } else if (type == "like") {
        pb::LikeMessage m;
        fill_common(m.mutable_common(), "WebcastLikeMessage", next, ctx);
        int64_t count = std::clamp<int64_t>(ev.value("count", int64_t{1}), 0, 1'000'000);
        likes += count;
        m.set_count(static_cast<int32_t>(count));
        // The wire field gets a capped value while the running total keeps its full 64 bits: at
        // 2147484000 likes the message says 2147483647.
        m.set_total(static_cast<int32_t>(std::min<int64_t>(likes, INT32_MAX)));
        fill_user(m.mutable_user(), ev, ctx);
        built.push_back(wrap("WebcastLikeMessage", m, next++));
      } else if (type == "chat") {
        pb::ChatMessage m;
        fill_common(m.mutable_common(), "WebcastChatMessage", next, ctx);
        m.set_content(ev.value("comment", std::string("hello")));
        fill_user(m.mutable_user(), ev, ctx);
        built.push_back(wrap("WebcastChatMessage", m, next++));
      } else if (type == "join") {
        pb::MemberMessage m;
        fill_common(m.mutable_common(), "WebcastMemberMessage", next, ctx);
        m.set_action(1);
        fill_user(m.mutable_user(), ev, ctx);
        built.push_back(wrap("WebcastMemberMessage", m, next++));
      } else if (type == "follow" || type == "share") {
        // TikTok names the kind by the display text's key; its action field carries no
        // documented value, so the stand-in leaves it unset unless a script asks for one.
        pb::SocialMessage m;
        fill_common(m.mutable_common(), "WebcastSocialMessage", next, ctx);
        m.mutable_common()->mutable_display_text()->set_key(ev.value(
            "displayKey", std::string(type == "follow" ? "pm_main_follow_message_viewer_2" : "pm_mt_guidance_share")));
        m.mutable_common()->mutable_display_text()->set_default_pattern(
            type == "follow" ? "{0:user} followed the LIVE creator" : "{0:user} shared the LIVE");
        if (ev.contains("action")) m.set_action(ev["action"].get<int64_t>());
        fill_user(m.mutable_user(), ev, ctx);
        built.push_back(wrap("WebcastSocialMessage", m, next++));
      } else if (type == "viewers") {
        pb::RoomUserSeqMessage m;
        fill_common(m.mutable_common(), "WebcastRoomUserSeqMessage", next, ctx);
        m.set_total(ev.value("count", int64_t{0}));
        built.push_back(wrap("WebcastRoomUserSeqMessage", m, next++));
      } else if (type == "end") {
        pb::ControlMessage m;
        fill_common(m.mutable_common(), "WebcastControlMessage", next, ctx);
        m.set_action(3);
        built.push_back(wrap("WebcastControlMessage", m, next++));
      } else {
        *error = "unknown event type: " + type;
        return false;
      }
    } catch (const json::exception&) {
      *error = "an event field has the wrong type";
      return false;
    }
  }
  *ctx.next_msg_id = next;
  *ctx.total_likes = likes;
  out->insert(out->end(), built.begin(), built.end());
  return true;
}

// One log id serves as sequence id, log id and cursor: 42 gives the cursor "42" and the ext
// "internal_src:push|log:42".
std::string build_push_frame(const std::vector<std::string>& messages, uint64_t log_id, bool gzip,
                             int64_t heartbeat_ms) {
  pb::FetchResult r;
  for (const auto& m : messages) r.add_messages()->ParseFromString(m);
  r.set_cursor(std::to_string(log_id));
  r.set_internal_ext("internal_src:push|log:" + std::to_string(log_id));
  r.set_need_ack(true);
  r.set_heartbeat_duration(heartbeat_ms);
  r.set_now(now_ms());
  pb::PushFrame f;
  f.set_seq_id(log_id);
  f.set_log_id(log_id);
  f.set_payload_encoding("pb");
  f.set_payload_type("msg");
  std::string body = r.SerializeAsString();
  // Just the inner FetchResult is compressed, not the frame around it; the compress_type header is
  // what tells the client to unpack the payload.
  if (gzip) {
    (*f.mutable_headers())["compress_type"] = "gzip";
    body = gzip_bytes(body);
  }
  f.set_payload(std::move(body));
  return f.SerializeAsString();
}

std::string build_fetch_result(const std::string& push_server, int64_t room_id,
                               const std::vector<std::string>& messages,
                               const std::vector<std::pair<std::string, std::string>>& extra_route_params) {
  pb::FetchResult r;
  for (const auto& m : messages) r.add_messages()->ParseFromString(m);
  r.set_cursor("fetch-" + std::to_string(now_ms()));
  r.set_internal_ext("internal_src:fetch|room:" + std::to_string(room_id));
  r.set_push_server(push_server);
  (*r.mutable_route_params())["room_id"] = std::to_string(room_id);
  (*r.mutable_route_params())["imprp"] = "standin";
  // Set after the fixed parameters, so an extra one with the same key replaces them.
  for (const auto& [k, v] : extra_route_params) (*r.mutable_route_params())[k] = v;
  r.set_heartbeat_duration(10000);
  r.set_fetch_interval(1000);
  r.set_now(now_ms());
  return r.SerializeAsString();
}

// Carries the room id in a Heartbeat payload, and the "hb" type sets it apart from the "msg"
// frames that hold a FetchResult.
std::string build_heartbeat_reply(uint64_t room_id) {
  pb::Heartbeat hb;
  hb.set_room_id(room_id);
  pb::PushFrame f;
  f.set_payload_encoding("pb");
  f.set_payload_type("hb");
  f.set_payload(hb.SerializeAsString());
  return f.SerializeAsString();
}

}  // namespace tvx::dev::tiktok
