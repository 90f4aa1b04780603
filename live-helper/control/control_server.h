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
#include "live-helper/base/router.h"
#include "live-helper/media/media_settings.h"
#include "net/loopback/loopback_server.h"

namespace tvx::live::control {

// The control channel's limits: its one table (the loopback piece's own fields are mapped in
// control_server.cpp, socket_limits()).
struct ControlLimits {
  std::size_t max_clients = 16;                       // sockets at once, authenticated or not
  std::size_t max_pending = 4;                        // of those, not yet authenticated
  std::size_t max_frame_before_auth = 16 * 1024;      // bytes of a frame before `auth`
  // After it: the largest real call, a saved sound as Base64, and its envelope.
  std::size_t max_frame = (media::kMaxSavedSoundBytes + 2) / 3 * 4 + 64 * 1024;
  std::size_t max_depth = 64;                         // JSON nesting of a frame
  std::size_t max_items = 200000;                     // JSON values of a frame (a preset: thousands)
  std::size_t max_queue_frames = 4096;                // unsent frames per socket
  std::size_t max_queue_bytes = 32 * 1024 * 1024;     // unsent bytes per socket
  std::size_t max_commands_in_flight = 64;            // unanswered commands per socket
  // Frames past large_frame (a saved sound) are parsed off the loop and share one budget across
  // the sockets, held from the read that makes them large until their answer: room for
  // max_large_frames frames of the cap at once. A socket whose frame finds no room is not read
  // until there is (the page waits; nothing is dropped).
  std::size_t large_frame = 1024 * 1024;
  std::size_t max_large_frames = 2;
  std::chrono::milliseconds auth_timeout{5000};       // a socket must authenticate this soon
  std::chrono::milliseconds handshake_timeout{5000};  // its upgrade request must arrive this soon
  // Pages that ask for batches get the events of this window in one `evts` frame (the first
  // event after a quiet window goes out at the end of its loop turn); a batch is sent early
  // once it holds this many bytes.
  std::chrono::milliseconds batch_window{16};
  std::size_t max_batch_bytes = 256 * 1024;
};

class Session;

// The control channel: a WebSocket server on 127.0.0.1, path "/", on the loopback piece. A page
// authenticates with the token (until then its socket is pending: short deadlines, a small pool
// whose oldest member gives way to a newcomer); then it may send commands and receives every event, one `evt` frame each or, when
// its auth frame asked for `batch`, in `evts` frames. Every frame to a socket keeps the order
// in which it was made. Runs on one io_context thread.
class ControlServer {
 public:
  using SnapshotFn = std::function<json()>;
  using CommandFn = std::function<void(const std::string& cmd, const json& args, Reply reply)>;

  ControlServer(boost::asio::io_context& io, std::string token, SnapshotFn snapshot, CommandFn command,
                ControlLimits limits = {});
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on 127.0.0.1:`port` (0 = any free port); returns the port or throws
  // boost::system::system_error.
  uint16_t listen(uint16_t port);
  // Sends the event to every authenticated socket (serialised once).
  void broadcast(const std::string& name, const json& data);
  void stop();

  std::size_t clients() const;
  std::size_t authenticated_clients() const;
  uint64_t dropped_slow_clients() const;
  // Large frames in flight across the sockets, and the most at once so far.
  loopback::LargeMessageBudget::Counts large_frames() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tvx::live::control
