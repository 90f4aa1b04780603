#pragma once
// The one loopback server every local service stands on: the control channel, the game bridge,
// the overlay pages with their feed and the serve shell. It accepts on 127.0.0.1, keeps the
// connection cap and the pool of sockets that have not proved themselves yet, reads HTTP
// requests with deadlines, checks Host and Origin, upgrades to WebSocket with frame, depth and
// item limits, and writes through one bounded, coalescing buffer per socket that drops a reader
// which falls behind. What a request or a message means is the server's own protocol.
//
// Pools (net/loopback/places.h): every connection starts pending. A socket becomes trusted when
// its protocol says so (a good token, a game's hello, a request with the token); trusted
// sockets are never dropped for newcomers.
//
// Everything runs on the server's executor (one thread, or one strand of a pool).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/loopback/large_messages.h"
#include "net/loopback/places.h"

namespace tvx::loopback {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

class Socket;

// A WebSocket's own protocol. Callbacks run on the server's executor.
class Protocol {
 public:
  virtual ~Protocol() = default;
  // The upgrade is complete.
  virtual void on_open(Socket&) {}
  // A text message within the size, depth and item limits; the text is valid during the call.
  virtual void on_text(Socket&, std::string_view text) = 0;
  // A binary message (ignored unless the protocol answers it).
  virtual void on_binary(Socket&) {}
  // A text message nested deeper than max_depth or with more than max_items items; it was not
  // parsed. Ignored unless the protocol answers it.
  enum class Refusal { TooDeep, TooManyItems };
  virtual void on_refused(Socket&, Refusal) {}
  // The socket is gone (closed by either side, dropped, timed out); called once.
  virtual void on_close(Socket&) {}
};

// What the server makes of one complete HTTP request.
struct Route {
  enum class Kind { Respond, Upgrade };
  Kind kind = Kind::Respond;
  Response response;                   // Respond
  std::shared_ptr<Protocol> protocol;  // Upgrade
  // The request proved who sent it (it carries the token): the connection is trusted for good.
  bool trusted = false;

  static Route respond(Response res, bool trusted = false);
  static Route upgrade(std::shared_ptr<Protocol> protocol, bool trusted = false);
};

// A plain-text answer that closes the connection ("text\n").
Response refusal(boost::beast::http::status status, std::string_view text, unsigned version = 11);

struct Hooks {
  // Every request that passed the Host and Origin checks. Required.
  std::function<Route(const Request&)> route;
  // The Origin rule (absent header = nullopt); empty function: the route decides alone.
  std::function<bool(std::optional<std::string_view>)> origin_allowed;
  std::string origin_refusal = "origin not allowed\n";
  std::string host_refusal = "host not served\n";
  std::string websockets_full = "too many sockets\n";  // an upgrade past max_websockets: 503
};

// An upgraded socket as its protocol sees it.
class Socket {
 public:
  virtual ~Socket() = default;
  // Queues one text message (copied). A reader whose backlog passes the limits is dropped.
  virtual void send(std::string_view text) = 0;
  // The same for a message many sockets get: each holds it until written, none copies it.
  virtual void send(std::shared_ptr<const std::string> text) = 0;
  // What waits to be written: bytes (the write in progress included) and messages behind it.
  virtual std::size_t backlog_bytes() const = 0;
  virtual std::size_t waiting_messages() const = 0;
  // The socket proved itself: it leaves the pending pool and its greeting deadline, and takes
  // messages up to max_frame.
  virtual void trust() = 0;
  virtual bool trusted() const = 0;
  // Cuts the connection at once.
  virtual void close() = 0;
  // Writes what is queued and a close frame, then closes.
  virtual void close_after_flush() = 0;
  virtual bool closed() const = 0;
  // Reading stops until resume_reading (a protocol with too much work in hand).
  virtual void pause_reading() = 0;
  virtual void resume_reading() = 0;
  // During on_text of a message past the large size: its place in the server's budget. A
  // protocol that goes on working on the message after the call keeps it until it is done
  // (the budget counts it until then). Empty for other messages.
  virtual std::shared_ptr<LargeMessageBudget::Place> message_place() = 0;
  // The request target of the upgrade ("/feed?ids=win").
  virtual const std::string& target() const = 0;
  virtual Protocol& protocol() = 0;
  // For answers that arrive later: empty once the socket is gone.
  virtual std::weak_ptr<Socket> weak() = 0;
};

class Server {
 public:
  Server(boost::asio::any_io_executor executor, Limits limits, Hooks hooks);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 (or `address`, a loopback address) and `port` (0: any free port) and
  // starts accepting; the port, or nothing with `error` set (the port is taken, ...).
  // `reuse_address` only for servers whose port nobody else may claim while it lingers.
  std::optional<uint16_t> listen(uint16_t port, bool reuse_address, std::string* error = nullptr,
                                 const std::string& address = "127.0.0.1");
  bool listening() const;
  uint16_t port() const;
  // Closes the listener and every connection; no callback runs afterwards.
  void stop();
  // Stops accepting; open connections stay.
  void stop_accepting();

  boost::asio::any_io_executor executor() const;
  const Limits& limits() const;

  // Every upgraded socket that is still open (a copy: the call may close any of them).
  std::vector<std::shared_ptr<Socket>> sockets() const;
  std::size_t connections() const;        // open TCP connections
  std::size_t pending() const;            // of those, not yet trusted
  std::size_t websockets() const;         // upgraded
  uint64_t dropped_slow_readers() const;  // sockets dropped because they did not read
  uint64_t evicted_pending() const;       // pending connections dropped for newcomers
  // Large messages in flight across the sockets (all zero without a budget).
  LargeMessageBudget::Counts large_messages() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tvx::loopback
