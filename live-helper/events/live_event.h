#pragma once
#include <cstdint>
#include <string>

namespace tvx::live {

// Who caused an event, as the stream's source describes the viewer.
struct LiveUser {
  std::string user_id;    // numeric id as text; stable across name changes
  std::string unique_id;  // the @name without "@"
  std::string nickname;   // display name
  std::string avatar;     // image address, may be empty
  bool is_moderator = false;
  bool is_subscriber = false;
  bool is_follower = false;
};

enum class EventKind { Gift, Like, Chat, Join, Follow, Share, Viewers, StreamEnd };

// The one record every source (TikTok, `simulate`) hands to the event pipeline. Sources only
// translate their messages into this shape; de-duplication, gift streaks, stats and fan-out
// happen downstream, the same for every source.
struct LiveEvent {
  EventKind kind = EventKind::Chat;
  // The source's message id; the pipeline drops a second event with the same non-empty id
  // (a reconnect replays recent messages). Simulated events leave it empty.
  std::string msg_id;
  int64_t ts_ms = 0;  // when it happened (source's time, else time of receipt), epoch ms
  std::string room_id;
  LiveUser user;
  bool simulated = false;

  // Gift. A streakable gift arrives as steps: `repeat_count` is the running count of the
  // streak so far and `repeat_end` marks its last step; `group_id` ties the steps together.
  // A non-streakable gift arrives once with its whole count in `repeat_count`.
  int64_t gift_id = 0;
  std::string gift_name;
  std::string gift_icon;
  int64_t diamonds = 0;  // price of one gift in coins
  bool streakable = false;
  int64_t repeat_count = 0;
  bool repeat_end = false;
  std::string group_id;

  // Like: this message's likes and the stream's running total as the source reports it.
  int64_t like_count = 0;
  int64_t total_likes = 0;

  // Chat.
  std::string comment;

  // Viewers: viewers watching now (room user count).
  int64_t viewers = 0;

  // Follow / Share need nothing beyond `user`; StreamEnd needs nothing at all.
};

}  // namespace tvx::live
