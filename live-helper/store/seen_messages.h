#pragma once
// The message ids the helper has already handled, per room, kept in the live data folder so a
// helper that restarts during a LIVE does not run the actions of the recent messages a new push
// connection hands out again. Bounded: the newest `per_room` ids of the newest `rooms` rooms.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live-helper/store/data_folder.h"

namespace tvx::live {

struct SeenRoom {
  std::string room_id;
  std::deque<std::string> ids;  // oldest first
};

// The file's content; pure, for tests. Unknown or broken parts are skipped, bounds applied.
std::string seen_rooms_json(const std::vector<SeenRoom>& rooms);
std::vector<SeenRoom> parse_seen_rooms(std::string_view text, std::size_t per_room, std::size_t rooms);

class SeenMessages {
 public:
  using Runner = std::function<void(std::function<void()>)>;
  // `run_blocking` runs the file writes off the caller's thread (null: in place).
  SeenMessages(const DataFolder& folder, Runner run_blocking, std::size_t per_room = 4096, std::size_t rooms = 4);

  // The room's remembered ids, oldest first (read from the file on first use).
  std::vector<std::string> ids_of(const std::string& room_id);
  void remember(const std::string& room_id, const std::string& msg_id);
  bool dirty() const { return dirty_; }
  // Writes the current state atomically when it changed since the last save; `in_place` does
  // it on the caller's thread (at shutdown, when the pool no longer runs jobs).
  void save(bool in_place = false);

  static constexpr const char* kFileName = "seen-messages.json";

 private:
  SeenRoom& room(const std::string& room_id);
  void load_once();

  const DataFolder& folder_;
  Runner run_;
  std::size_t per_room_, max_rooms_;
  bool loaded_ = false, dirty_ = false;
  std::vector<SeenRoom> rooms_;  // newest room last
  // Writes may finish out of order on a pool: only a newer state replaces an older one.
  struct WriteOrder;
  std::shared_ptr<WriteOrder> order_;
  uint64_t version_ = 0;
};

}  // namespace tvx::live
