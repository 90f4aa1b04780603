/*
 * Shapes live events and finished gifts into the JSON the pages read: the event itself, a gift
 * summary and a line for the log. All of it is built from the arguments, with the gift catalogue
 * supplying Thai names and missing prices. A gift takes two routes: each of its events can go
 * through tiktok_event_json(), but the log has a line only for the finished gift, with its final
 * count. Log lines are made by log_entry() and, where the wording is fixed, extended by
 * with_key().
 */
#include "live-helper/events/event_json.h"

#include "live-helper/store/gift_catalogue.h"

namespace tvx::live {
namespace {

// Can still be empty when the user has neither name; log_entry() then leaves the user out.
std::string display_name(const LiveUser& u) {
  return u.nickname.empty() ? u.unique_id : u.nickname;
}

// Empty when the gift is not in the catalogue or has no Thai name, so callers must bring their own
// fallback.
std::string gift_name_th(const LiveEvent& g, const GiftCatalogue& gifts) {
  const json* entry = gifts.find(g.gift_id);
  return entry ? entry->value("name_th", std::string()) : std::string();
}

}  // namespace

// The names do not all follow the enum: Join is "member" and StreamEnd is "end". The switch has no
// default, so a compiler can warn about a kind that was added and not handled.
const char* tiktok_type(EventKind kind) {
  switch (kind) {
    case EventKind::Gift: return "gift";
    case EventKind::Like: return "like";
    case EventKind::Chat: return "chat";
    case EventKind::Join: return "member";
    case EventKind::Follow: return "follow";
    case EventKind::Share: return "share";
    case EventKind::Viewers: return "viewers";
    case EventKind::StreamEnd: return "end";
  }
  return "unknown";
}

json tiktok_event_json(const LiveEvent& e, const GiftCatalogue& gifts) {
  // These fields are present for every kind, even if empty; teamMemberLevel is a constant 0. The
  // switch below adds what belongs to one kind only.
  json d{{"msgId", e.msg_id},
         {"ts", e.ts_ms},
         {"simulated", e.simulated},
         {"userId", e.user.user_id},
         {"uniqueId", e.user.unique_id},
         {"nickname", e.user.nickname},
         {"profilePictureUrl", e.user.avatar},
         {"isModerator", e.user.is_moderator},
         {"isSubscriber", e.user.is_subscriber},
         {"isFollower", e.user.is_follower},
         {"teamMemberLevel", 0}};
  switch (e.kind) {
    case EventKind::Gift: {
      d["giftId"] = e.gift_id;
      d["giftName"] = e.gift_name;
      d["giftNameTh"] = gift_name_th(e, gifts);
      d["giftPictureUrl"] = e.gift_icon;
      d["diamondCount"] = e.diamonds;
      d["giftType"] = e.streakable ? 1 : 0;
      // The count carried by this one event; the total of a finished streak is in
      // smart_gift_json().
      d["repeatCount"] = e.repeat_count;
      d["repeatEnd"] = e.repeat_end;
      d["groupId"] = e.group_id;
      break;
    }
    case EventKind::Like:
      d["likeCount"] = e.like_count;
      d["totalLikeCount"] = e.total_likes;
      break;
    case EventKind::Chat: d["comment"] = e.comment; break;
    case EventKind::Viewers: d["viewerCount"] = e.viewers; break;
    case EventKind::Join:
    case EventKind::Follow:
    case EventKind::Share:
    case EventKind::StreamEnd: break;
  }
  return json{{"type", tiktok_type(e.kind)}, {"data", std::move(d)}};
}

json smart_gift_json(const FinishedGift& f, const GiftCatalogue& gifts) {
  const LiveEvent& g = f.gift;
  // Price of one gift, not multiplied by the count: 10 diamonds sent 3 times gives cost 10 and
  // count 3. If the event has no positive price the catalogue's is used, and a gift unknown there
  // keeps the event's value.
  int64_t cost = g.diamonds;
  if (cost <= 0) {
    if (const json* entry = gifts.find(g.gift_id)) cost = gift_price(*entry);
  }
  return json{{"giftId", g.gift_id},       {"giftName", g.gift_name},
              {"giftNameTh", gift_name_th(g, gifts)}, {"count", f.count},
              {"cost", cost},              {"nickname", display_name(g.user)},
              {"uniqueId", g.user.unique_id}, {"profilePictureUrl", g.user.avatar},
              {"giftPictureUrl", g.gift_icon}, {"simulated", g.simulated}};
}

// Empty user and icon are left out as keys, so readers must treat both as optional.
json log_entry(std::string type, std::string text, int64_t ts_ms, std::string user, std::string icon) {
  json e{{"type", std::move(type)}, {"text", std::move(text)}, {"ts", ts_ms}};
  if (!user.empty()) e["user"] = std::move(user);
  if (!icon.empty()) e["icon"] = std::move(icon);
  return e;
}

namespace {

// Adds the wording as a template plus its values beside the finished text. The key is passed
// separately and need not equal the text, as the share line shows.
json with_key(json entry, const char* key, json vals = json::object()) {
  entry["key"] = key;
  entry["vals"] = std::move(vals);
  return entry;
}

}  // namespace

std::optional<json> log_entry_for(const LiveEvent& e) {
  const std::string who = display_name(e.user);
  switch (e.kind) {
    case EventKind::Like:
      // With 15 likes the text contains 15 and vals is {"a":15}, while the key keeps its {a}.
      return with_key(log_entry("like", "กดหัวใจ " + std::to_string(e.like_count) + " ครั้ง", e.ts_ms, who, e.user.avatar),
                      "กดหัวใจ {a} ครั้ง", {{"a", e.like_count}});
    // No key here: the text is the viewer's own words, not a fixed phrase.
    case EventKind::Chat: return log_entry("chat", e.comment, e.ts_ms, who, e.user.avatar);
    case EventKind::Follow:
      return with_key(log_entry("follow", "ติดตามแล้ว", e.ts_ms, who, e.user.avatar), "ติดตามแล้ว");
    case EventKind::Share:
      return with_key(log_entry("share", "แชร์ไลฟ์", e.ts_ms, who, e.user.avatar), "แชร์ไลฟ์แล้ว");
    case EventKind::Join:
      return with_key(log_entry("join", "เข้าห้องไลฟ์", e.ts_ms, who, e.user.avatar), "เข้าห้องไลฟ์");
    case EventKind::StreamEnd: return with_key(log_entry("warn", "ไลฟ์จบแล้ว", e.ts_ms), "ไลฟ์จบแล้ว");
    // Gift events get no line here because the FinishedGift overload writes one per finished gift;
    // viewer counts are not logged.
    case EventKind::Gift:
    case EventKind::Viewers: return std::nullopt;
  }
  return std::nullopt;
}

json log_entry_for(const FinishedGift& f, const GiftCatalogue& gifts) {
  const LiveEvent& g = f.gift;
  std::string name = gift_name_th(g, gifts);
  // Falls back from the Thai name to the event's own name, then to a label with the id, such as
  // "ของขวัญ #12".
  if (name.empty()) name = g.gift_name.empty() ? "ของขวัญ #" + std::to_string(g.gift_id) : g.gift_name;
  // The sender's avatar stands in when the gift has no picture.
  const std::string icon = g.gift_icon.empty() ? g.user.avatar : g.gift_icon;
  // A gift named Rose with count 3 gives "ส่ง Rose x3" and vals {"a":"Rose","b":3}.
  json entry = with_key(log_entry("gift", "ส่ง " + name + " x" + std::to_string(f.count), g.ts_ms, display_name(g.user), icon),
                        "ส่ง {a} x{b}", {{"a", name}, {"b", f.count}});
  entry["giftId"] = g.gift_id;
  return entry;
}

}  // namespace tvx::live
