#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "net/loopback/loopback_server.h"

namespace tvx::live::overlays {

struct OverlayServerLimits {
  std::size_t max_connections = 256;             // HTTP and feed sockets together
  std::size_t max_pending = 64;                  // of those, HTTP connections (feeds are not)
  std::size_t max_feed_clients = 128;
  std::size_t max_queue_frames = 2048;            // unsent feed frames per client
  std::size_t max_queue_bytes = 8 * 1024 * 1024;  // unsent feed bytes per client
  // Unsent feed frames of all clients together, each frame counted once however many clients
  // hold it; over it, the clients furthest behind are closed.
  std::size_t max_feed_bytes = 32 * 1024 * 1024;
  std::size_t max_file_bytes = 16 * 1024 * 1024;  // a page file larger than this is not served
  std::chrono::milliseconds request_timeout{5000};  // a whole request, on a new or idle connection
  int port_tries = 50;  // ports tried after a taken preferred port, before any free one
};

// Where the server listens and whether that is the port the streamer's overlays point at.
struct ListenResult {
  std::optional<uint16_t> port;  // none: nothing could be bound
  bool preferred = false;        // false when the preferred port was taken
};

// The overlay server: the pages folder over HTTP (GET/HEAD) and the live feed, a WebSocket at
// "/feed" on the same origin. Feed frames (JSON text):
//   {t:"hello", states:{id: state, ...}}   once, on connect (filtered by ?ids=)
//   {t:"state", id, state}                  a module published its state
//   {t:"events", list:[{type, data}, ...]}  stream events of one turn of the loop, in order
//                                           (filtered by ?events=; at most 256 per frame)
// Every client has a bounded queue; a client that falls behind is closed (its page reconnects
// and gets a fresh hello) and never slows the others. HTTP connections share a pool whose
// oldest member gives way to a new one, so slow or idle sockets never keep a page from being
// served. Runs on one io_context thread, on the loopback piece.
class OverlayServer {
 public:
  using StatesFn = std::function<json()>;  // {id: state} of every module, for a new client

  // `picture_hosts`: where the pages may load pictures from besides this origin and data:
  // (source patterns, "https://*.tiktokcdn.com"); empty = TikTok's picture hosts.
  OverlayServer(boost::asio::io_context& io, std::filesystem::path pages, StatesFn states,
                OverlayServerLimits limits = {}, std::vector<std::string> picture_hosts = {});
  ~OverlayServer();
  OverlayServer(const OverlayServer&) = delete;
  OverlayServer& operator=(const OverlayServer&) = delete;

  // Binds 127.0.0.1:`preferred`; when it is taken, the next ports, then any free port.
  // `preferred` 0 asks for any free port (and counts as preferred).
  ListenResult listen(uint16_t preferred);
  void push_state(const std::string& id, const json& state);
  void push_event(const std::string& type, const json& data);
  void stop();

  const std::filesystem::path& pages() const;
  std::size_t feed_clients() const;
  uint64_t dropped_slow_clients() const;  // dropped for their own backlog or the feed's bound
  // Bytes of feed frames held for clients now (each shared frame once).
  std::size_t held_feed_bytes() const;

  struct Shared;

 private:
  bool bind(uint16_t port);
  std::shared_ptr<Shared> shared_;
};

}  // namespace tvx::live::overlays
