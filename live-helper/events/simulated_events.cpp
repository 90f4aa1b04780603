/*
 * Turns a test request's JSON into the live events it stands for, or into a Thai text saying why
 * it can't. Small readers pick values out of the loosely typed arguments and fall back to a
 * default when one is missing or of the wrong type; the gift id has no default, so its absence is
 * an error. One base event carries the simulated mark and the user, and the branch for the
 * requested type fills in the rest. Gifts, likes and chats give a single event, follows, shares
 * and joins one copy per count.
 */
#include "live-helper/events/simulated_events.h"

#include <algorithm>
#include <cmath>

#include "live-helper/store/gift_catalogue.h"

namespace tvx::live {
namespace {

int64_t count_of(const json& args, int64_t max) {
  auto it = args.find("count");
  if (it == args.end() || !it->is_number()) return 1;
  const double d = it->get<double>();
  if (!std::isfinite(d)) return 1;
  // The fraction is cut off before clamping: 2.7 gives 2, 0 gives 1, and 5000 with a max of 1000
  // gives 1000.
  return std::clamp<int64_t>(static_cast<int64_t>(d), 1, max);
}

std::string text_or(const json& args, const char* key, std::string fallback, std::size_t max) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fallback;
  std::string s = it->get<std::string>();
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return fallback;
  s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  if (s.size() > max) s.resize(max);
  return s;
}

std::optional<int64_t> gift_id_of(const json& args) {
  auto it = args.find("giftId");
  if (it == args.end()) return std::nullopt;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // Eighteen digits always fit in int64_t, so std::stoll cannot throw here. A sign or a space
    // fails the digit test.
    if (!s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoll(s);
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<LiveEvent>, std::string> simulated_events(const json& args, const GiftCatalogue& gifts) {
  // value() with a std::string default throws when the key holds another type, hence the is_string
  // test first. A numeric type becomes "" and ends in the unknown-event answer.
  const std::string type = args.value("type", json("")).is_string() ? args.value("type", std::string()) : "";
  LiveEvent base;
  base.simulated = true;
  base.user.unique_id = text_or(args, "uniqueId", "tvx_tester", 40);
  base.user.nickname = text_or(args, "nickname", "ผู้ทดสอบ", 100);
  base.user.user_id = "sim-" + base.user.unique_id;

  std::vector<LiveEvent> out;
  auto repeat = [&](EventKind kind, int64_t n) {
    // The kind must be set before assign, which copies base n times.
    base.kind = kind;
    out.assign(static_cast<std::size_t>(n), base);
  };
  if (type == "gift") {
    auto id = gift_id_of(args);
    if (!id) return std::string("เลือกของขวัญก่อน");
    const json* gift = gifts.find(*id);
    if (!gift) return std::string("ไม่พบของขวัญนี้ในรายการของขวัญ");
    base.kind = EventKind::Gift;
    base.gift_id = *id;
    base.gift_name = gift->value("name", std::string());
    base.gift_icon = gift->value("icon", std::string());
    base.diamonds = gift_price(*gift);
    base.streakable = false;
    base.repeat_count = count_of(args, 1000);
    base.repeat_end = true;
    out.push_back(base);
  } else if (type == "like") {
    base.kind = EventKind::Like;
    base.like_count = count_of(args, 1000);
    out.push_back(base);
  } else if (type == "chat") {
    base.kind = EventKind::Chat;
    base.comment = text_or(args, "comment", "สวัสดีครับ", 300);
    out.push_back(base);
  } else if (type == "follow") {
    repeat(EventKind::Follow, count_of(args, 100));
  } else if (type == "share") {
    repeat(EventKind::Share, count_of(args, 100));
  } else if (type == "join") {
    repeat(EventKind::Join, count_of(args, 100));
  } else {
    return std::string("ไม่รู้จักเหตุการณ์ทดสอบ: ") + type.substr(0, 40);
  }
  return out;
}

}  // namespace tvx::live
