#pragma once
// The helper's loopback HTTP server for sounds: the media endpoint plays files saved in the
// live data folder's "sounds" (with ranges for seeking), the proxy streams audio from the
// catalogue's allowed hosts. Both live under a random path segment, so only whoever got the
// base addresses from the snapshot can use them (no open proxy for other local programs).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "live-helper/media/media_settings.h"

namespace tvx {
class HttpClient;
}

namespace tvx::live::media {

class MediaServer {
 public:
  MediaServer(boost::asio::io_context& io, std::filesystem::path sounds_root, MediaSettings settings,
              HttpClient& http);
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

  struct Shared;

 private:
  void accept();
  std::shared_ptr<Shared> shared_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
};

}  // namespace tvx::live::media
