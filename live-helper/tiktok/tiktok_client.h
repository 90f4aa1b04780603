#pragma once
// The TikTok LIVE client as the rest of tvx-live sees it. It runs on the helper's one
// io_context; blocking HTTP goes through `Runtime::run_blocking`, whose completion is posted
// back onto the io_context. Every callback is called on the io_context's thread.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "live-helper/events/live_event.h"

namespace tvx::live::tiktok {

// Hosts and paths of TikTok and the sign routes. Defaults are the real services; the launcher
// config file (TORVEX_CONFIG) overrides them (see tiktok_settings_from).
struct TikTokSettings;  // defined in tiktok_settings.h

// "idle", "connecting", "connected", "not_live", "error" (what the pages show).
struct StatusUpdate {
  std::string state;
  std::string username;
  std::string message;  // optional detail, Thai where it is shown to the streamer
};

// Facts about the room that are not events: title, start time, viewers at lookup.
struct RoomInfo {
  std::string room_id;
  std::string title;
  int64_t started_at_ms = 0;  // 0 = unknown
  int64_t viewers = 0;
};

struct Runtime {
  boost::asio::io_context& io;
  // Runs `job` on a worker thread; the helper posts nothing back by itself (the client does).
  std::function<void(std::function<void()> job)> run_blocking;
};

struct Sink {
  std::function<void(LiveEvent)> on_event;
  std::function<void(const StatusUpdate&)> on_status;
  std::function<void(const RoomInfo&)> on_room;
  // level: "info", "warn", "error", "success"; text for the streamer's log.
  std::function<void(const std::string& level, const std::string& text)> on_log;
};

class Client {
 public:
  Client(Runtime runtime, const TikTokSettings& settings, Sink sink);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to `username`'s LIVE and keeps at it: not live → polls and connects when the
  // stream starts; drops → reconnects with backoff and jitter; stream end → status leaves
  // "connected" and waits for the next stream. Replaces any earlier user.
  void connect(const std::string& username);
  // Stops everything for the current user; status "idle".
  void disconnect();
  StatusUpdate status() const;

  // {api {ok, why, error, ms}, user {ok, why, live}, sign {ok}}; `why` uses the reasons the
  // pre-game check reads: "none", "ended", "signlimit", "sign", ...
  void probe(const std::string& username, std::function<void(nlohmann::json)> done);
  // Connects to the first live channel of `targets`, measures, disconnects at once:
  // {ok, via ("sign" | "euler"), ms, why, error, tried}.
  void test_live(const std::vector<std::string>& targets, std::function<void(nlohmann::json)> done);
  // The gift catalogue: an array of {id, name, icon, diamond_count, ...} and the region it is
  // for; on failure `gifts` is null and `error` says why.
  void fetch_gifts(std::function<void(nlohmann::json gifts, std::string region, std::string error)> done);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tvx::live::tiktok
