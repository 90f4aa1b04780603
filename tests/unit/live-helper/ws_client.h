/*
 * Gives tests a blocking WebSocket client built on Beast's asynchronous calls. There is no
 * background thread: the io_context runs only inside the constructor and the methods that send or
 * read, so frames, pongs and a close by the server are noticed only during such a call. Requests
 * are sent and then matched to their answers by reading until a fitting frame arrives. Frames
 * passed over on the way wait in a shared queue, which later reads empty before they turn to the
 * socket.
 */
#pragma once
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace tvx::live::test {

// A control-channel client for tests: its own io_context, every wait bounded.
class WsClient {
 public:
  // Connects to the loopback address and finishes the upgrade before returning. A refused or
  // unanswered handshake throws std::runtime_error, which tests use to check refusals.
  explicit WsClient(uint16_t port, std::optional<std::string> origin = std::nullopt, int receive_buffer = 0,
                    std::string target = "/")
      : ws_(ioc_) {
    namespace beast = boost::beast;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    // Opened by hand so that the receive buffer can be set before connecting; TCP settles its
    // window scaling during the connection handshake. A small buffer lets a test play a client
    // that soon stops taking data.
    sock.open(boost::asio::ip::tcp::v4());
    if (receive_buffer > 0) sock.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    sock.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.set_option(beast::websocket::stream_base::decorator([origin](beast::websocket::request_type& req) {
      if (origin) req.set(beast::http::field::origin, *origin);
    }));
    ws_.read_message_max(64 * 1024 * 1024);
    bool done = false;
    beast::error_code result;
    ws_.async_handshake("127.0.0.1", target, [&](beast::error_code ec) {
      result = ec;
      done = true;
    });
    ioc_.run_for(std::chrono::seconds(10));
    if (!done || result) throw std::runtime_error("handshake failed: " + result.message());
    // Lifts the ten-second deadline set above, which would otherwise also end later reads and
    // writes on this stream.
    beast::get_lowest_layer(ws_).expires_never();
    // Beast calls this only while a read is in progress, so the count does not move between reads.
    ws_.control_callback([this](beast::websocket::frame_type kind, beast::string_view) {
      if (kind == beast::websocket::frame_type::pong) ++pongs_;
    });
  }

  // Returns once the ping is written; the pong is counted by a later read.
  void ping() {
    bool done = false;
    ws_.async_ping({}, [&](boost::beast::error_code) { done = true; });
    run_until_done(done);
  }
  // Pongs seen so far (they are read along with the frames).
  int pongs() const { return pongs_; }

  void send_text(const std::string& text) {
    ws_.text(true);
    bool done = false;
    // The write's error is dropped on purpose of the flow: if the server closes in the middle of a
    // large frame, the next read reports it.
    ws_.async_write(boost::asio::buffer(text), [&](boost::beast::error_code, std::size_t) { done = true; });
    run_until_done(done);
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    bool done = false;
    ws_.async_write(boost::asio::buffer(bytes), [&](boost::beast::error_code, std::size_t) { done = true; });
    run_until_done(done);
  }
  void send(const json& frame) { send_text(frame.dump()); }

  // The next frame (frames skipped by read_until first), or nothing when the socket closed or
  // nothing came in time.
  std::optional<json> read(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Kept frames are handed out without waiting, even after the socket has closed.
    if (!skipped_.empty()) {
      json f = std::move(skipped_.front());
      skipped_.pop_front();
      return f;
    }
    return read_socket(wait);
  }

  // Goes straight to the socket and ignores the queue. Nothing is returned on a timeout, an error
  // or a close, and after any of these the client stays closed.
  std::optional<json> read_socket(std::chrono::milliseconds wait) {
    if (closed_) return std::nullopt;
    bool done = false;
    boost::beast::error_code result;
    ws_.async_read(buffer_, [&](boost::beast::error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    // A context that has run out of work stays stopped, and run_for would return at once without
    // this.
    ioc_.restart();
    ioc_.run_for(wait);
    if (!done) {
      // Timed out: give up on this socket (a read cannot be resumed after cancel).
      boost::beast::get_lowest_layer(ws_).close();
      ioc_.restart();
      // Lets the cancelled read's handler run now, while the local done and result it refers to
      // still exist.
      ioc_.run_for(std::chrono::seconds(2));
      closed_ = true;
      return std::nullopt;
    }
    if (result) {
      closed_ = true;
      return std::nullopt;
    }
    std::string text = boost::beast::buffers_to_string(buffer_.data());
    // async_read appends to the buffer, so without this the next message would be parsed together
    // with this one.
    buffer_.consume(buffer_.size());
    return json::parse(text);
  }

  // Reads until a frame matches; the others are kept, in order, for later reads.
  std::optional<json> read_until(const std::function<bool(const json&)>& match,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Earlier frames are searched first, and this happens even with a wait of 0 ms, when the loop
    // below is never entered.
    for (auto it = skipped_.begin(); it != skipped_.end(); ++it) {
      if (match(*it)) {
        json f = std::move(*it);
        skipped_.erase(it);
        return f;
      }
    }
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      // Only the time left is passed on, so a stream of frames that do not match cannot stretch
      // the total wait.
      auto f = read_socket(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!f) return std::nullopt;
      if (match(*f)) return f;
      // Beyond 100000 kept frames, further ones that do not match are discarded.
      if (skipped_.size() < 100000) skipped_.push_back(std::move(*f));
    }
    return std::nullopt;
  }

  std::optional<json> auth(const std::string& token, bool batch = false) {
    json frame{{"t", "auth"}, {"token", token}};
    if (batch) frame["batch"] = true;
    send(frame);
    // A result means only that an auth frame came; nothing is returned if the server closed the
    // socket instead.
    return read_until([](const json& f) { return f.value("t", "") == "auth"; });
  }

  std::optional<json> call(const std::string& cmd, const json& args = json::object()) {
    const int id = ++seq_;
    send({{"t", "cmd"}, {"id", id}, {"cmd", cmd}, {"args", args}});
    // Ids count up from 1 for each client, so a late answer to an earlier command is queued, not
    // mistaken for this one.
    return read_until([id](const json& f) { return f.value("t", "") == "res" && f.value("id", 0) == id; });
  }

  // True when the server closes the socket within the wait (frames before that are skipped).
  bool closed_by_server(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    skipped_.clear();
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      // read() gives nothing both for a close and for a timeout; the clock tells them apart, since
      // a close comes before the end.
      if (!read(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
        return std::chrono::steady_clock::now() < end;
    }
    return false;
  }

 private:
  // Runs one handler at a time in slices of at most 50 ms and checks the flag between them, giving
  // up after ten seconds.
  void run_until_done(bool& done) {
    ioc_.restart();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < end) ioc_.run_one_for(std::chrono::milliseconds(50));
  }

  // Declared before the stream so that it is built first and destroyed last.
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<json> skipped_;
  int seq_ = 0;
  int pongs_ = 0;
  bool closed_ = false;
};

}  // namespace tvx::live::test
