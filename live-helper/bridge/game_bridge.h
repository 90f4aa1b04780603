#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/json.h"

namespace tvx::live::bridge {

struct BridgeLimits {
  std::size_t max_clients = 16;                   // sockets at once, greeted or not
  std::size_t max_frame = 4 * 1024;               // a game only says hello and ping
  std::size_t max_depth = 8;                      // JSON nesting of a frame
  std::size_t max_queue_frames = 512;             // unsent frames per game
  std::size_t max_queue_bytes = 512 * 1024;       // unsent bytes per game
  std::chrono::milliseconds hello_timeout{10000};  // a socket must say hello this soon
  std::chrono::milliseconds handshake_timeout{10000};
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
  void accept();
  void fan_out(std::shared_ptr<const std::string> frame, const std::string& game);
  std::shared_ptr<Shared> shared_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace tvx::live::bridge
