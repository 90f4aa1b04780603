#pragma once
// The client end of TikTok's push channel: one WebSocket over TLS (wss) on the helper's
// io_context. Frames are binary protobuf; this class only moves bytes, the client decodes.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>

namespace tvx::live::tiktok {

struct PushHandlers {
  std::function<void()> on_open;
  std::function<void(std::string frame)> on_frame;
  // Called once when the socket ends for any reason but close(); `error` says why.
  std::function<void(const std::string& error)> on_closed;
};

class PushSocket : public std::enable_shared_from_this<PushSocket> {
 public:
  PushSocket(boost::asio::io_context& io, boost::asio::ssl::context& tls, PushHandlers handlers,
             size_t max_frame);
  ~PushSocket();
  // `url` is wss://host[:port]/path?query; the TLS peer is verified against `host`. A
  // non-empty `cookie` goes into the handshake's Cookie header.
  void open(const std::string& url, const std::string& user_agent, int64_t timeout_ms,
            const std::string& cookie = "");
  void send(std::string frame);
  // Ends the socket; no handler is called after this returns.
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A client TLS context trusting the system's authorities plus `extra_ca_file` (PEM) if given.
std::shared_ptr<boost::asio::ssl::context> make_client_tls(const std::string& extra_ca_file);

}  // namespace tvx::live::tiktok
