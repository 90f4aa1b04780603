#pragma once
// The helper's loopback HTTP server for sounds: the media endpoint plays files saved in the
// live data folder's "sounds" (with ranges for seeking), the proxy streams audio from the
// catalogue's allowed hosts. Both live under a random path segment, so only whoever got the
// base addresses from the snapshot can use them (no open proxy for other local programs).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "live-helper/media/media_settings.h"

namespace tvx {
class HttpClient;
}

namespace tvx::live::media {

// The media server's limits: its one table (mapped onto the loopback places' policy in
// media_server.cpp, place_limits()). A connection is pending until its request line and headers
// arrived; pending connections have their own pool and a request deadline, and the oldest gives
// way to a newcomer, so connections that never send a request cannot keep the pages' sounds out.
// An answer being written holds its place and keeps the write deadline (writeTimeoutMs).
struct MediaServerLimits {
  std::size_t max_connections = 64;                 // open connections, pending or answered
  std::size_t max_pending = 16;                     // of those, still without a whole request
  std::chrono::milliseconds request_timeout{5000};  // a request line and headers, whole
};

class MediaServer {
 public:
  MediaServer(boost::asio::io_context& io, std::filesystem::path sounds_root, MediaSettings settings,
              HttpClient& http, MediaServerLimits limits = {});
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on 127.0.0.1:`port` (0 = any free port); returns the port or throws
  // boost::system::system_error.
  uint16_t listen(uint16_t port = 0);
  void stop();

  // "http://127.0.0.1:P/<secret>/media" and ".../proxy"; empty while not listening.
  std::string media_base() const;
  std::string proxy_base() const;

  std::size_t connections() const;  // open connections on the loop (streams on their threads not)
  std::size_t pending() const;      // of those, still without a whole request

  struct Shared;

 private:
  void accept();
  std::shared_ptr<Shared> shared_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
};

}  // namespace tvx::live::media
