#include "live-helper/store/seen_messages.h"

#include <algorithm>
#include <mutex>

#include "core/json.h"

namespace tvx::live {

struct SeenMessages::WriteOrder {
  std::mutex mu;
  uint64_t written = 0;
};

namespace {
constexpr std::size_t kMaxFileBytes = 4u << 20;
constexpr std::size_t kMaxIdBytes = 64;
}  // namespace

std::string seen_rooms_json(const std::vector<SeenRoom>& rooms) {
  json out = json::array();
  for (const auto& r : rooms) out.push_back({{"room", r.room_id}, {"ids", r.ids}});
  return json{{"rooms", out}}.dump();
}

std::vector<SeenRoom> parse_seen_rooms(std::string_view text, std::size_t per_room, std::size_t rooms) {
  std::vector<SeenRoom> out;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("rooms") || !doc["rooms"].is_array()) return out;
  for (const auto& r : doc["rooms"]) {
    if (!r.is_object() || !r.contains("room") || !r["room"].is_string() || !r.contains("ids") || !r["ids"].is_array())
      continue;
    SeenRoom room{r["room"].get<std::string>(), {}};
    if (room.room_id.empty() || room.room_id.size() > kMaxIdBytes) continue;
    for (const auto& id : r["ids"])
      if (id.is_string() && !id.get_ref<const std::string&>().empty() && id.get_ref<const std::string&>().size() <= kMaxIdBytes)
        room.ids.push_back(id.get<std::string>());
    while (room.ids.size() > per_room) room.ids.pop_front();
    out.push_back(std::move(room));
  }
  if (out.size() > rooms) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(rooms));
  return out;
}

SeenMessages::SeenMessages(const DataFolder& folder, Runner run_blocking, std::size_t per_room, std::size_t rooms)
    : folder_(folder), run_(std::move(run_blocking)), per_room_(per_room), max_rooms_(std::max<std::size_t>(1, rooms)),
      order_(std::make_shared<WriteOrder>()) {}

void SeenMessages::load_once() {
  if (loaded_) return;
  loaded_ = true;
  if (auto text = folder_.read(kFileName, kMaxFileBytes)) rooms_ = parse_seen_rooms(*text, per_room_, max_rooms_);
}

SeenRoom& SeenMessages::room(const std::string& room_id) {
  load_once();
  auto it = std::find_if(rooms_.begin(), rooms_.end(), [&](const SeenRoom& r) { return r.room_id == room_id; });
  if (it != rooms_.end()) return *it;
  rooms_.push_back({room_id, {}});
  if (rooms_.size() > max_rooms_) rooms_.erase(rooms_.begin());
  return rooms_.back();
}

std::vector<std::string> SeenMessages::ids_of(const std::string& room_id) {
  load_once();
  for (const auto& r : rooms_)
    if (r.room_id == room_id) return {r.ids.begin(), r.ids.end()};
  return {};
}

void SeenMessages::remember(const std::string& room_id, const std::string& msg_id) {
  if (room_id.empty() || msg_id.empty() || room_id.size() > kMaxIdBytes || msg_id.size() > kMaxIdBytes) return;
  SeenRoom& r = room(room_id);
  r.ids.push_back(msg_id);
  while (r.ids.size() > per_room_) r.ids.pop_front();
  dirty_ = true;
}

void SeenMessages::save(bool in_place) {
  if (!dirty_) return;
  dirty_ = false;
  auto job = [folder = folder_, text = seen_rooms_json(rooms_), order = order_, version = ++version_] {
    std::lock_guard lock(order->mu);
    if (version <= order->written) return;
    order->written = version;
    folder.write(kFileName, text);  // a failed write only costs the protection for this restart
  };
  if (run_ && !in_place)
    run_(std::move(job));
  else
    job();
}

}  // namespace tvx::live
