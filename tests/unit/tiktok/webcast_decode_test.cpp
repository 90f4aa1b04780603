// Push frames → LiveEvents: hand-made frames (plain and gzip), unknown types, broken and
// hostile input, and frames as the devserver's stand-in sends them.
#include <gtest/gtest.h>

#include <optional>


#include "devserver/tiktok/script.h"
#include "live-helper/tiktok/proto/webcast.pb.h"
#include "live-helper/tiktok/webcast_decode.h"

namespace tvx::live::tiktok {
namespace {
namespace pb = tvx::webcast;

// The time of receipt handed to the decoder. It is fixed so that timestamps can be compared
// exactly.
constexpr int64_t kNow = 1'700'000'000'000;

std::string gzip(const std::string& in) { return dev::tiktok::gzip_bytes(in); }

// Derives the nickname and avatar address from the name, so "alice" is expected back as "Nick
// alice".
pb::User user(int64_t id, const std::string& name) {
  pb::User u;
  u.set_id(id);
  u.set_unique_id(name);
  u.set_nickname("Nick " + name);
  u.mutable_avatar_thumb()->add_url_list("https://p16.tiktokcdn.com/" + name + ".webp");
  return u;
}

// The creation time lies 5 ms before kNow, which lets a test tell the sender's time from the time
// of receipt.
void common(pb::Common* c, int64_t id) {
  c->set_msg_id(id);
  c->set_room_id(7001);
  c->set_create_time(kNow - 5);
}

// Wraps a typed message in the envelope a frame carries: method names the type, and payload holds
// the serialised bytes that the decoder parses according to that name.
pb::Message msg(const std::string& method, const google::protobuf::MessageLite& m, int64_t id) {
  pb::Message out;
  out.set_method(method);
  out.set_payload(m.SerializeAsString());
  out.set_msg_id(id);
  return out;
}

// Builds one step of a gift streak. The group id is fixed at 99 and combo is set, so calls that
// differ in repeat and end read as steps of the same streak. The wire field for the end is a
// number, hence 1 or 0.
pb::Message gift(int64_t id, int64_t repeat, bool end) {
  pb::GiftMessage g;
  common(g.mutable_common(), id);
  g.set_gift_id(5655);
  g.set_repeat_count(repeat);
  g.set_repeat_end(end ? 1 : 0);
  g.set_group_id(99);
  *g.mutable_user() = user(11, "alice");
  g.mutable_gift()->set_id(5655);
  g.mutable_gift()->set_name("Rose");
  g.mutable_gift()->set_diamond_count(1);
  g.mutable_gift()->set_combo(true);
  g.mutable_gift()->mutable_image()->add_url_list("https://p16.tiktokcdn.com/rose.png");
  return msg("WebcastGiftMessage", g, id);
}

// Builds the two layers of a push frame: the messages go into a FetchResult, whose bytes become
// the payload of a PushFrame. Just the inner layer is compressed, so the outer one can be parsed
// first to learn how to read it.
std::string frame(const std::vector<pb::Message>& messages, bool gz, bool need_ack = false) {
  pb::FetchResult r;
  for (const auto& m : messages) *r.add_messages() = m;
  r.set_internal_ext("ext-1");
  r.set_need_ack(need_ack);
  pb::PushFrame f;
  f.set_log_id(42);
  f.set_payload_type("msg");
  f.set_payload_encoding("pb");
  std::string body = r.SerializeAsString();
  // The header and the compression go together: the header is how a push frame declares its
  // payload to be gzip.
  if (gz) {
    (*f.mutable_headers())["compress_type"] = "gzip";
    body = gzip(body);
  }
  f.set_payload(body);
  return f.SerializeAsString();
}

// Puts one message of every handled kind into a single frame and checks the events by position, so
// the order of the list below and the indexes in the loop must change together.
TEST(WebcastDecode, EveryMessageKindPlainAndGzip) {
  pb::LikeMessage like;
  common(like.mutable_common(), 2);
  like.set_count(15);
  like.set_total(1200);
  *like.mutable_user() = user(12, "bob");
  pb::ChatMessage chat;
  common(chat.mutable_common(), 3);
  chat.set_content("!jump สวัสดี");
  *chat.mutable_user() = user(13, "carol");
  pb::MemberMessage join;
  common(join.mutable_common(), 4);
  join.set_action(1);
  *join.mutable_user() = user(14, "dan");
  // Neither message has a display key, so the action decides: 1 gives Follow and 3 gives Share.
  pb::SocialMessage follow, share;
  common(follow.mutable_common(), 5);
  follow.set_action(1);
  *follow.mutable_user() = user(15, "eve");
  common(share.mutable_common(), 6);
  share.set_action(3);
  *share.mutable_user() = user(16, "fay");
  pb::RoomUserSeqMessage seq;
  common(seq.mutable_common(), 7);
  seq.set_total(321);
  pb::ControlMessage end;
  common(end.mutable_common(), 8);
  // Action 3 of a control message is the one decoded as StreamEnd.
  end.set_action(3);
  std::vector<pb::Message> all = {
      gift(1, 3, false),
      msg("WebcastLikeMessage", like, 2),
      msg("WebcastChatMessage", chat, 3),
      msg("WebcastMemberMessage", join, 4),
      msg("WebcastSocialMessage", follow, 5),
      msg("WebcastSocialMessage", share, 6),
      msg("WebcastRoomUserSeqMessage", seq, 7),
      msg("WebcastControlMessage", end, 8),
  };
  for (bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gzip" : "plain");
    Decoded d = decode_push_frame(frame(all, gz, true), DecodeLimits{}, kNow);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.payload_type, "msg");
    EXPECT_EQ(d.log_id, 42u);
    EXPECT_TRUE(d.state.need_ack);
    EXPECT_EQ(d.state.internal_ext, "ext-1");
    // Stops the test on a wrong count, since the checks below index up to events[7].
    ASSERT_EQ(d.events.size(), 8u);
    const auto& g = d.events[0];
    EXPECT_EQ(g.kind, EventKind::Gift);
    EXPECT_EQ(g.msg_id, "1");
    EXPECT_EQ(g.room_id, "7001");
    // The sender's creation time is used when there is one, not kNow.
    EXPECT_EQ(g.ts_ms, kNow - 5);
    EXPECT_EQ(g.gift_id, 5655);
    EXPECT_EQ(g.gift_name, "Rose");
    EXPECT_EQ(g.gift_icon, "https://p16.tiktokcdn.com/rose.png");
    EXPECT_EQ(g.diamonds, 1);
    EXPECT_TRUE(g.streakable);
    EXPECT_EQ(g.repeat_count, 3);
    EXPECT_FALSE(g.repeat_end);
    // Message, room, group and user ids are numbers on the wire and text in the event.
    EXPECT_EQ(g.group_id, "99");
    EXPECT_EQ(g.user.user_id, "11");
    EXPECT_EQ(g.user.unique_id, "alice");
    EXPECT_EQ(g.user.nickname, "Nick alice");
    EXPECT_EQ(d.events[1].kind, EventKind::Like);
    EXPECT_EQ(d.events[1].like_count, 15);
    EXPECT_EQ(d.events[1].total_likes, 1200);
    EXPECT_EQ(d.events[2].kind, EventKind::Chat);
    EXPECT_EQ(d.events[2].comment, "!jump สวัสดี");
    EXPECT_EQ(d.events[3].kind, EventKind::Join);
    EXPECT_EQ(d.events[3].user.unique_id, "dan");
    EXPECT_EQ(d.events[4].kind, EventKind::Follow);
    EXPECT_EQ(d.events[5].kind, EventKind::Share);
    EXPECT_EQ(d.events[6].kind, EventKind::Viewers);
    EXPECT_EQ(d.events[6].viewers, 321);
    EXPECT_EQ(d.events[7].kind, EventKind::StreamEnd);
  }
}

// TikTok names a social message's kind by its display key; the action is read only without one.
TEST(WebcastDecode, SocialMessagesByTheirDisplayKey) {
  // kind and unplaced exclude each other: a row expects either one event or one entry in
  // unplaced_social, which holds the key, or "action N" when there was no key.
  struct Case {
    const char* key;
    int64_t action;
    std::optional<EventKind> kind;  // nullopt: not placed, reported once by its key
    const char* unplaced;
  };
  // Upper-case keys match too. The subscribe row has action 1, which would mean Follow without a
  // key; a key that is present but not recognised must not fall back to the action.
  const Case cases[] = {
      {"pm_main_follow_message_viewer_2", 0, EventKind::Follow, ""},
      {"pm_mt_guidance_share", 0, EventKind::Share, ""},
      {"pm_main_follow_message_viewer_2", 3, EventKind::Follow, ""},  // the key wins over the action
      {"pm_mt_guidance_share", 1, EventKind::Share, ""},
      {"PM_MAIN_FOLLOW_MESSAGE", 0, EventKind::Follow, ""},
      {"", 1, EventKind::Follow, ""},  // no key: the action as older rooms used it
      {"", 3, EventKind::Share, ""},
      {"", 0, std::nullopt, "action 0"},
      {"", 7, std::nullopt, "action 7"},
      {"pm_mt_live_subscribe", 1, std::nullopt, "pm_mt_live_subscribe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.action));
    pb::SocialMessage m;
    common(m.mutable_common(), 5);
    // Leaves display_text unset for the rows without a key, rather than sending an empty key.
    if (*c.key) m.mutable_common()->mutable_display_text()->set_key(c.key);
    m.set_action(c.action);
    *m.mutable_user() = user(15, "eve");
    Decoded d = decode_push_frame(frame({msg("WebcastSocialMessage", m, 5)}, false), DecodeLimits{}, kNow);
    ASSERT_TRUE(d.ok()) << d.error;
    if (c.kind) {
      ASSERT_EQ(d.events.size(), 1u);
      EXPECT_EQ(d.events[0].kind, *c.kind);
      EXPECT_EQ(d.events[0].user.unique_id, "eve");
      // A message that was placed must not be reported as unplaced as well.
      EXPECT_TRUE(d.unplaced_social.empty());
    } else {
      EXPECT_TRUE(d.events.empty());
      ASSERT_EQ(d.unplaced_social.size(), 1u);
      EXPECT_EQ(d.unplaced_social[0], c.unplaced);
    }
  }
}

// What a frame holds that is not an event, and what must be refused or bounded.
TEST(WebcastDecode, HostileAndOddFrames) {
  DecodeLimits limits;
  limits.max_inflated = 64 * 1024;
  limits.max_messages = 3;
  limits.max_text = 16;
  limits.max_count = 1000;

  pb::ChatMessage long_chat;
  // The Thai letter takes three bytes in UTF-8, so the text is 18 bytes long. A cut at 16 would
  // keep one byte of the letter; the decoder drops the whole letter and keeps 15 bytes, so the
  // comment stays valid UTF-8.
  long_chat.set_content(std::string(15, 'a') + "ก");  // the cut falls inside the Thai letter
  *long_chat.mutable_user() = user(1, std::string(5000, 'n'));
  pb::LikeMessage absurd;
  absurd.set_count(-5);
  absurd.set_total(-1);
  pb::GiftMessage huge;
  // Expected to come out as 1000, the max_count set above, while the negative diamond count below
  // becomes 0.
  huge.set_repeat_count(INT64_MAX);
  huge.mutable_gift()->set_diamond_count(-3);
  // Left entirely empty: no count, no user and no time.
  pb::GiftMessage zero;
  pb::MemberMessage leave;
  // A member message with action 2 is not a join, so it gives no event and counts as unknown.
  leave.set_action(2);

  pb::PushFrame bomb;
  bomb.set_payload_type("msg");
  (*bomb.mutable_headers())["compress_type"] = "gzip";
  bomb.set_payload(gzip(std::string(8u << 20, '\0')));  // 8 MiB of zeros in a few KiB

  pb::PushFrame truncated_gz;
  truncated_gz.set_payload_type("msg");
  // What is compressed here does not matter, as half a gzip stream is refused before its content
  // is parsed.
  std::string gz = gzip(frame({gift(1, 1, true)}, false));
  truncated_gz.set_payload(gz.substr(0, gz.size() / 2));
  (*truncated_gz.mutable_headers())["compress_type"] = "gzip";

  // Has a type but no payload: it must decode without an error and without events.
  pb::PushFrame hb;
  hb.set_payload_type("hb");
  hb.set_log_id(7);

  // The source for the truncated row, which cuts off three bytes and so leaves the last field
  // incomplete.
  std::string good = frame({gift(1, 1, true)}, false);

  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // expected refusal, empty = decoded
    size_t events;
    // unknown counts messages that have no event for their method or action, malformed those whose
    // payload does not parse, and dropped those beyond max_messages. None of them makes the frame
    // an error.
    size_t unknown, malformed, dropped;
  };
  // Add new rows at the end: cases[10] and cases[11] are read by index after the loop. In "too
  // many messages" five gifts meet a limit of 3, which gives 3 events and 2 dropped.
  std::vector<Case> cases = {
      {"empty frame", "", "", 0, 0, 0, 0},
      {"not protobuf", "\xff\xff\xff\xff\x0f garbage", "bad frame", 0, 0, 0, 0},
      {"truncated frame", good.substr(0, good.size() - 3), "bad frame", 0, 0, 0, 0},
      {"oversized frame", std::string(2u << 20, 'x'), "frame too large", 0, 0, 0, 0},
      {"gzip bomb", bomb.SerializeAsString(), "inflated payload too large", 0, 0, 0, 0},
      {"truncated gzip", truncated_gz.SerializeAsString(), "bad gzip", 0, 0, 0, 0},
      {"heartbeat reply", hb.SerializeAsString(), "", 0, 0, 0, 0},
      {"unknown types and bad payloads",
       frame({msg("WebcastLinkMicBattle", absurd, 1), msg("WebcastMemberMessage", leave, 3)},
             false),
       "", 0, 2, 0, 0},
      {"garbage payload of a known type",
       [] {
         // Built by hand because msg() would serialise a valid message. The envelope itself
         // parses, so the damage stays with this one message and the frame still decodes.
         pb::Message m;
         m.set_method("WebcastChatMessage");
         m.set_payload("\x0a\xff\xff\xff\xff\x0f");
         return frame({m}, false);
       }(),
       "", 0, 0, 1, 0},
      {"too many messages", frame({gift(1, 1, true), gift(2, 1, true), gift(3, 1, true),
                                   gift(4, 1, true), gift(5, 1, true)}, true),
       "", 3, 0, 0, 2},
      {"long strings and absurd counts",
       frame({msg("WebcastChatMessage", long_chat, 1), msg("WebcastLikeMessage", absurd, 2),
              msg("WebcastGiftMessage", huge, 3)},
             false),
       "", 3, 0, 0, 0},
      {"gift without a count", frame({msg("WebcastGiftMessage", zero, 9)}, false), "", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode_push_frame(c.bytes, limits, kNow);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.events.size(), c.events);
    EXPECT_EQ(d.unknown, c.unknown);
    EXPECT_EQ(d.malformed, c.malformed);
    EXPECT_EQ(d.dropped, c.dropped);
    // Bounds that hold for every event whatever the sender wrote, so code using the events need
    // not repeat them. Text limits are measured in bytes.
    for (const auto& ev : d.events) {
      EXPECT_LE(ev.comment.size(), limits.max_text);
      EXPECT_LE(ev.user.unique_id.size(), limits.max_name);
      EXPECT_GE(ev.like_count, 0);
      EXPECT_GE(ev.total_likes, 0);
      EXPECT_GE(ev.diamonds, 0);
      // A gift counts at least once, while the other kinds may leave the count at 0.
      EXPECT_GE(ev.repeat_count, ev.kind == EventKind::Gift ? 1 : 0);
      EXPECT_LE(ev.repeat_count, limits.max_count);
      EXPECT_GT(ev.ts_ms, 0);
    }
  }
  // Decodes the row of long strings and absurd counts again to check exact values, where the loop
  // checked just the bounds.
  Decoded clipped = decode_push_frame(cases[10].bytes, limits, kNow);
  ASSERT_EQ(clipped.events.size(), 3u);
  EXPECT_EQ(clipped.events[0].comment, std::string(15, 'a'));
  EXPECT_EQ(clipped.events[2].repeat_count, 1000);
  EXPECT_EQ(clipped.events[2].diamonds, 0);
  EXPECT_EQ(clipped.events[2].ts_ms, kNow);  // no time from the sender: the time of receipt
  Decoded zero_gift = decode_push_frame(cases[11].bytes, limits, kNow);
  // A missing count reads as 0 and is raised to 1. Using at() makes an empty list throw, which
  // fails the test instead of reading out of bounds.
  EXPECT_EQ(zero_gift.events.at(0).repeat_count, 1);
}

// Decodes a FetchResult that has no PushFrame around it, as the first answer that says where to
// connect. It must yield the push address, its route parameters, the cursor and the heartbeat
// interval next to the events.
TEST(WebcastDecode, FetchResultCarriesThePushRoute) {
  pb::FetchResult r;
  r.set_cursor("c-1");
  r.set_internal_ext("ext");
  r.set_push_server("wss://webcast16-ws-useast1a.tiktok.com/webcast/im/push/v2/");
  (*r.mutable_route_params())["imprp"] = "x y";
  r.set_heartbeat_duration(10000);
  *r.add_messages() = gift(8, 1, true);
  for (bool gz : {false, true}) {
    // There is no header here to announce gzip, so the decoder has to tell from the bytes
    // themselves.
    std::string body = gz ? gzip(r.SerializeAsString()) : r.SerializeAsString();
    Decoded d = decode_fetch_result(body, DecodeLimits{}, kNow);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.state.cursor, "c-1");
    EXPECT_EQ(d.state.push_server, "wss://webcast16-ws-useast1a.tiktok.com/webcast/im/push/v2/");
    EXPECT_EQ(d.state.route_params.at("imprp"), "x y");
    EXPECT_EQ(d.state.heartbeat_ms, 10000);
    EXPECT_EQ(d.events.size(), 1u);
  }
  // A web page in place of protobuf must be an error, not an empty result.
  EXPECT_FALSE(decode_fetch_result("<html>busy</html>", DecodeLimits{}, kNow).ok());
}

// Parses what the client's encoders write with the same generated classes, so the fields are
// checked rather than the raw bytes.
TEST(WebcastDecode, ClientFramesRoundTrip) {
  pb::PushFrame f;
  ASSERT_TRUE(f.ParseFromString(encode_heartbeat(7001)));
  EXPECT_EQ(f.payload_type(), "hb");
  pb::Heartbeat hb;
  ASSERT_TRUE(hb.ParseFromString(f.payload()));
  EXPECT_EQ(hb.room_id(), 7001u);
  // ParseFromString clears f first, so nothing of the heartbeat is left over. An ack returns the
  // log id of the frame it answers and carries that frame's internal_ext unchanged as its payload.
  ASSERT_TRUE(f.ParseFromString(encode_ack(42, "ext-1")));
  EXPECT_EQ(f.payload_type(), "ack");
  EXPECT_EQ(f.log_id(), 42u);
  EXPECT_EQ(f.payload(), "ext-1");
}

// Frames exactly as the devserver's stand-in writes them (its own encoder), plain and gzip.
TEST(WebcastDecode, StandInFrames) {
  // Passed by pointer, so the builder moves both on as it works: ids count up from 500 and likes
  // holds the running total.
  int64_t next_id = 500, likes = 0;
  dev::tiktok::ScriptContext ctx{7001, &next_id, &likes, "https://127.0.0.1:1"};
  std::vector<std::string> msgs;
  std::string error;
  // Built once, ahead of the loop, so the plain and the gzip pass carry the same ids. The streak
  // with 5 steps becomes five gift messages and the other nine entries one each, which makes the
  // 14 events expected below.
  ASSERT_TRUE(dev::tiktok::build_messages(
      {{{"type", "streak"}, {"user", "alice"}, {"giftId", 5655}, {"steps", 5}},
       {{"type", "like"}, {"user", "bob"}, {"count", 15}},
       {{"type", "like"}, {"user", "bob"}, {"count", 5}},
       {{"type", "chat"}, {"user", "carol"}, {"comment", "hi"}},
       {{"type", "join"}, {"user", "dan"}},
       {{"type", "follow"}, {"user", "eve"}},
       {{"type", "share"}, {"user", "fay"}},
       {{"type", "viewers"}, {"count", 77}},
       {{"type", "gift"}, {"user", "gus"}, {"giftId", 11046}},
       {{"type", "end"}}},
      ctx, &msgs, &error))
      << error;
  for (bool gz : {false, true}) {
    Decoded d = decode_push_frame(dev::tiktok::build_push_frame(msgs, 9, gz, 10000), DecodeLimits{}, kNow);
    ASSERT_TRUE(d.ok()) << d.error;
    ASSERT_EQ(d.events.size(), 14u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(d.events[i].kind, EventKind::Gift);
      EXPECT_EQ(d.events[i].repeat_count, i + 1);
      // The last of the five steps alone closes the streak; all five share one group id.
      EXPECT_EQ(d.events[i].repeat_end, i == 4);
      EXPECT_EQ(d.events[i].group_id, d.events[0].group_id);
      EXPECT_EQ(d.events[i].msg_id, std::to_string(500 + i));
    }
    EXPECT_EQ(d.events[6].like_count, 5);
    // The second like adds 5 to the 15 before it, so the total is 20 while its own count stays 5.
    EXPECT_EQ(d.events[6].total_likes, 20);
    // The stand-in's follow and share carry only their display keys, as TikTok's do.
    EXPECT_EQ(d.events[9].kind, EventKind::Follow);
    EXPECT_EQ(d.events[9].user.unique_id, "eve");
    EXPECT_EQ(d.events[10].kind, EventKind::Share);
    EXPECT_EQ(d.events[12].gift_name, "Galaxy");
    EXPECT_FALSE(d.events[12].streakable);
    EXPECT_EQ(d.events[13].kind, EventKind::StreamEnd);
    EXPECT_TRUE(d.state.need_ack);
  }
}

}  // namespace
}  // namespace tvx::live::tiktok
