#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "net/loopback/loopback_server.h"

namespace tvx::live::bridge {

// The game bridge's limits: its one table (mapped onto the loopback piece in game_bridge.cpp).
struct BridgeLimits {
  std::size_t max_clients = 16;                   // sockets at once, greeted or not
  std::size_t max_pending = 4;                    // of those, not greeted yet
  std::size_t max_frame = 4 * 1024;               // a game only says hello and ping
  std::size_t max_depth = 8;                      // JSON nesting of a frame
  std::size_t max_queue_frames = 512;             // unsent frames per game
  std::size_t max_queue_bytes = 512 * 1024;       // unsent bytes per game
  std::chrono::milliseconds hello_timeout{5000};  // a socket must say hello this soon
  std::chrono::milliseconds handshake_timeout{5000};
  // While another program holds the port: tries again after this, doubling up to the maximum.
  std::chrono::milliseconds retry_first{1000};
  std::chrono::milliseconds retry_max{30000};
};

class GameSession;

// The game bridge: a WebSocket server on 127.0.0.1 through which running games receive the
// stream's events and the actions meant for them (PROTOCOL.md). Runs on one io_context
// thread. A game that does not keep up is dropped, never waited for.
class GameBridge {
 public:
  // Called (on the io thread) whenever the number of greeted games changes.
  using GamesChanged = std::function<void(std::size_t games)>;

  GameBridge(boost::asio::io_context& io, std::string version, GamesChanged on_change, BridgeLimits limits = {});
  ~GameBridge();
  GameBridge(const GameBridge&) = delete;
  GameBridge& operator=(const GameBridge&) = delete;

  // Listens on 127.0.0.1:`port` (0 = any free port); returns the port or throws
  // boost::system::system_error (the port is taken).
  uint16_t listen(uint16_t port);
  // After a failed listen: keeps trying `port` with growing pauses until it is free, then
  // calls `bound` (on the io thread) once.
  void keep_trying(uint16_t port, std::function<void(uint16_t port)> bound);
  // Tries at once when it is still trying (the pre-game check is running); true when listening.
  bool try_now();
  bool listening() const;
  // A helper event for every greeted game (serialised once).
  void broadcast_event(const std::string& name, const json& data);
  // An action for the games: every greeted game, or only those whose id is `game`.
  void send_action(const json& action, const std::string& game = {});
  void stop();

  std::size_t clients() const;
  std::size_t games() const;
  uint64_t dropped_slow_games() const;

  struct Shared;

 private:
  void fan_out(const std::string& frame, const std::string& game);
  std::shared_ptr<Shared> shared_;
};

}  // namespace tvx::live::bridge
