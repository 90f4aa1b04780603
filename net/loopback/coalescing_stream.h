#pragma once
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/loopback/loopback_rules.h"

namespace tvx::loopback {

// The layer under a loopback server's WebSocket: one outgoing buffer per socket, handed to the
// socket in one write while the previous write is on its way, so a stream of events costs one
// system call per loop turn instead of one per message. Two kinds of writers fill it, each with
// whole frames, so frames never interleave:
//   - the session's messages, appended as ready-framed text messages (write_text_message: no
//     asynchronous operation per message); a message shared by many sockets is kept by
//     reference, not copied into each socket's buffer;
//   - the WebSocket stream's own writes (handshake answer, ping, pong, close) through
//     async_write_some; while more than `limit` bytes wait, those complete only as the socket
//     drains.
// The session reads backlog_messages()/backlog_bytes() to drop a reader that falls behind.
class CoalescingStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  using Shared = std::shared_ptr<const std::string>;

  explicit CoalescingStream(boost::asio::ip::tcp::socket socket, std::size_t limit = 256 * 1024)
      : state_(std::make_shared<State>(std::move(socket), limit)) {}

  next_layer_type& next_layer() { return state_->next; }
  executor_type get_executor() { return state_->next.get_executor(); }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return state_->next.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [state = state_](auto h, const ConstBuffers& b) {
          std::size_t n = 0;
          if (!state->failed) {
            for (auto piece : boost::beast::buffers_range_ref(b)) {
              state->append(std::string_view(static_cast<const char*>(piece.data()), piece.size()));
              n += piece.size();
            }
            state->start_flush();
          }
          if (state->failed || state->pending_bytes <= state->limit) {
            boost::asio::post(state->next.get_executor(), boost::beast::bind_front_handler(std::move(h), state->failed, n));
            return;
          }
          // Backed up: completes once the socket has taken the backlog (or failed).
          state->backed_up.push_back(make_waiter([h = std::move(h), n](boost::system::error_code ec) mutable {
            std::move(h)(ec, ec ? 0 : n);
          }));
        },
        handler, buffers);
  }

  // One whole text message, framed here. Dropped when the socket has failed (see failed()).
  void write_text_message(std::string_view payload) {
    auto& st = *state_;
    if (st.failed) return;
    st.append_header(payload.size());
    st.append(payload);
    ++st.pending_messages;
    st.start_flush();
  }
  // The same for a message many sockets send: held, not copied, until it is written.
  void write_text_message(Shared payload) {
    auto& st = *state_;
    if (st.failed || !payload) return;
    st.append_header(payload->size());
    st.pending_bytes += payload->size();
    st.pending.push_back(Piece{{}, std::move(payload)});
    ++st.pending_messages;
    st.start_flush();
  }
  std::size_t backlog_bytes() const { return state_->pending_bytes + state_->in_flight_bytes; }
  // Session messages waiting behind the write in progress. (Those in it are not counted: the
  // socket may already have taken them while the write's completion waits its turn.)
  std::size_t backlog_messages() const { return state_->pending_messages; }
  bool failed() const { return static_cast<bool>(state_->failed); }
  // Gives back what waits (the connection is gone); the write in progress ends on its own.
  void discard_pending() {
    state_->pending.clear();
    state_->pending_bytes = 0;
    state_->pending_messages = 0;
  }

  // Runs `then` once everything accepted so far has reached the socket (or the socket failed).
  template <class Fn>
  void after_flush(Fn then) {
    if (!state_->flushing) return boost::asio::post(state_->next.get_executor(), std::move(then));
    state_->drained.push_back(make_waiter([then = std::move(then)](boost::system::error_code) mutable { then(); }));
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void run(boost::system::error_code ec) = 0;
  };
  template <class Fn>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Fn f) : fn(std::move(f)) {}
    void run(boost::system::error_code ec) override { fn(ec); }
    Fn fn;
  };
  template <class Fn>
  static std::unique_ptr<Waiter> make_waiter(Fn fn) {
    return std::make_unique<WaiterOf<Fn>>(std::move(fn));
  }
  using Waiters = std::vector<std::unique_ptr<Waiter>>;

  // Bytes of our own, or a shared message.
  struct Piece {
    std::string own;
    Shared shared;
    boost::asio::const_buffer buffer() const {
      return shared ? boost::asio::buffer(*shared) : boost::asio::buffer(own);
    }
  };

  struct State : std::enable_shared_from_this<State> {
    State(boost::asio::ip::tcp::socket s, std::size_t lim) : next(std::move(s)), limit(lim) {}

    // Small writes join the last piece of our own, so a burst of messages is a few buffers.
    void append(std::string_view bytes) {
      if (pending.empty() || pending.back().shared) pending.push_back(Piece{});
      pending.back().own.append(bytes);
      pending_bytes += bytes.size();
    }
    void append_header(std::size_t size) {
      std::string header;
      append_text_frame_header(header, size);
      append(header);
    }

    void start_flush() {
      if (flushing || failed || pending.empty()) return;
      flushing = true;
      in_flight.swap(pending);
      in_flight_bytes = pending_bytes;
      pending_bytes = 0;
      pending_messages = 0;
      gather.clear();
      for (const auto& piece : in_flight) gather.push_back(piece.buffer());
      boost::asio::async_write(next, gather, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->on_written(ec);
      });
    }

    void on_written(boost::system::error_code ec) {
      flushing = false;
      in_flight.clear();
      in_flight_bytes = 0;
      gather.clear();
      if (ec) {
        failed = ec;
        pending.clear();
        pending_bytes = 0;
        pending_messages = 0;
      }
      start_flush();
      if (!flushing || pending_bytes <= limit) run(backed_up);
      if (!flushing) run(drained);
    }

    void run(Waiters& list) {
      Waiters ready;
      ready.swap(list);
      for (auto& w : ready) w->run(failed);
    }

    next_layer_type next;
    std::size_t limit;
    std::vector<Piece> pending;    // accepted, not yet handed to the socket
    std::vector<Piece> in_flight;  // in the socket's current write
    std::vector<boost::asio::const_buffer> gather;
    std::size_t pending_bytes = 0;
    std::size_t in_flight_bytes = 0;
    Waiters backed_up;      // writes that complete when the backlog is down to the limit
    Waiters drained;        // work that waits until nothing is left to write
    std::size_t pending_messages = 0;  // session messages in `pending`
    boost::system::error_code failed;
    bool flushing = false;
  };

  std::shared_ptr<State> state_;
};

// The WebSocket closing handshake ends with a teardown of the layer below: first let the
// buffered close frame go out, then tear down the socket itself.
inline void teardown(boost::beast::role_type role, CoalescingStream& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer().socket(), ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, CoalescingStream& stream, Handler&& handler) {
  stream.after_flush([role, &stream, h = std::forward<Handler>(handler)]() mutable {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer().socket(), std::move(h));
  });
}

}  // namespace tvx::loopback
