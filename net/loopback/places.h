#pragma once
// A loopback server's limits and the one policy of who gets a place, shared by every local
// server of this system (the WebSocket piece beside it and the media server, which streams its
// answers itself): no I/O here.
//
// Every connection starts pending: it has proved nothing yet (a raw TCP connection that never
// sends a request is one). Pending connections have a small pool of their own and short
// deadlines; when the pool is full, or the whole cap is reached while any connection is still
// pending, a newcomer takes the place of the oldest pending one. A connection refused is one
// that arrives when every place is held by a trusted connection.
#include <chrono>
#include <cstddef>
#include <limits>

namespace tvx::loopback {

// One server's limits; each server fills in its own table.
struct Limits {
  std::size_t max_sockets = 16;   // open connections of every kind together
  std::size_t max_pending = 4;    // of those, not yet trusted; a newcomer drops the oldest
  std::size_t max_websockets = std::numeric_limits<std::size_t>::max();  // upgraded sockets
  std::chrono::milliseconds request_timeout{5000};   // a pending connection's whole request
  std::chrono::milliseconds greeting_timeout{5000};  // an upgraded socket's proof (auth, hello)
  std::chrono::milliseconds idle_timeout{60000};     // a trusted connection between requests
  std::chrono::milliseconds write_timeout{30000};    // an HTTP answer making no progress
  std::size_t max_header_bytes = 8 * 1024;
  std::size_t max_body_bytes = 0;              // request bodies (0: none)
  std::size_t max_frame_pending = 16 * 1024;   // one message before the socket is trusted
  std::size_t max_frame = 1024 * 1024;         // after
  std::size_t max_depth = 64;                  // JSON nesting of a text message
  std::size_t max_items = std::numeric_limits<std::size_t>::max();  // JSON items of one
  std::size_t max_queue_frames = 4096;         // unsent messages per socket
  std::size_t max_queue_bytes = 8 * 1024 * 1024;  // unsent bytes per socket
  bool check_host = true;                      // Host must name the loopback
  // Messages past large_message_bytes share one budget of max_large_message_bytes across the
  // server's sockets (net/loopback/large_messages.h); 0: no budget.
  std::size_t large_message_bytes = 0;
  std::size_t max_large_message_bytes = 0;
  // The kernel's send buffer of an upgraded socket (0: the system's own, which grows to
  // megabytes on loopback for a reader that does not read).
  int send_buffer_bytes = 0;
};


// The limits as the policy reads them: at least one place, and a pending pool within the cap.
Limits normalised(Limits limits);

// What becomes of a connection that arrives while `open` connections are open, `pending` of
// them not yet trusted.
enum class Arrival {
  Take,                    // a free place
  TakeOldestPendingPlace,  // the oldest pending connection gives way first
  Refuse,                  // every place is trusted
};
Arrival arrival(const Limits& limits, std::size_t open, std::size_t pending);

// How long the next request may take to arrive whole: a pending connection's request deadline,
// or a trusted connection's idle time between requests.
std::chrono::milliseconds request_deadline(const Limits& limits, bool trusted);

}  // namespace tvx::loopback
