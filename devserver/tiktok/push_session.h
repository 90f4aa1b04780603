#pragma once
// One client of the stand-in's push channel: a WebSocket over TLS carrying protobuf frames.
// Sends are posted onto the connection's strand and queued (one write at a time, a bounded
// queue: a client that cannot keep up is dropped).
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tvx::dev::tiktok {

class StandIn;

class PushSession : public std::enable_shared_from_this<PushSession> {
 public:
  PushSession(boost::beast::ssl_stream<boost::beast::tcp_stream> stream, StandIn& owner, std::string user,
              uint64_t room_id, bool gzip);
  ~PushSession();

  // Completes the upgrade, then sends `first` (the recent messages, re-sent on every connect).
  void start(boost::beast::http::request<boost::beast::http::string_body> req, std::vector<std::string> first);
  void send(std::string frame);
  // Cuts the connection without a closing handshake, as a network drop would.
  void drop();
  // Sends the start of a frame (its header and part of its payload) and then nothing more,
  // as a dead route that still holds the connection would; reads go on until the client leaves.
  void stall();
  bool gzip() const { return gzip_; }

 private:
  void read();
  void on_read(boost::beast::error_code ec);
  void write_next();
  void closed();

  boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> ws_;
  StandIn& owner_;
  std::string user_;
  uint64_t room_id_;
  bool gzip_;
  bool open_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool stall_pending_ = false;
  bool stalled_ = false;
  std::deque<std::string> queue_;
  boost::beast::flat_buffer in_;
};

}  // namespace tvx::dev::tiktok
