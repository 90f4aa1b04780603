#include "host/session/discord_signin.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "platform/link_opener.h"
#include "host/session/crypto.h"
#include "host/session/discord.h"

namespace tvx {
namespace asio = boost::asio;
using asio::ip::tcp;

// Calls `notify_` with the mutex held, so detach() cannot return while a notification is running.
// For the same reason `notify_` must not call back into this signal, which would deadlock.
void CancelSignal::fire() {
  std::lock_guard lock(mutex_);
  if (fired_) return;
  fired_ = true;
  if (notify_) notify_();
}

void CancelSignal::attach(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
  // Covers a cancel that came between put_pending and the start of the wait; without this it would
  // be lost.
  if (fired_) notify_();
}

void CancelSignal::detach() {
  std::lock_guard lock(mutex_);
  notify_ = nullptr;
}

namespace {

enum class WaitEnd { Callback, Cancelled, TimedOut };

// Serves the listener one connection at a time until a callback arrives, the signal fires or
// the time runs out. Everything runs on the caller's thread inside io.run().
class CallbackWait {
 public:
  // The overall time starts counting here, not in run().
  CallbackWait(asio::io_context& io, tcp::acceptor& acceptor, std::chrono::seconds timeout)
      : io_(io), acceptor_(acceptor), timer_(io), conn_timer_(io) {
    timer_.expires_after(timeout);
  }

  WaitEnd run(CancelSignal& signal) {
    // fire() may come from another thread, so the handler only posts; finish() then touches the
    // sockets and timers on the thread inside io_.run().
    signal.attach([this] { asio::post(io_, [this] { finish(WaitEnd::Cancelled); }); });
    timer_.async_wait([this](boost::system::error_code ec) {
      if (!ec) finish(WaitEnd::TimedOut);
    });
    accept_next();
    io_.run();
    // The attached function uses `this` and `io_`, which die soon after run() returns, so it must
    // be removed first.
    signal.detach();
    return end_.value_or(WaitEnd::Cancelled);
  }

  const LoopbackRequest& request() const { return request_; }

 private:
  // The first end wins and later calls do nothing. Stopping the context makes run() return without
  // waiting for the handlers of the operations cancelled here.
  void finish(WaitEnd end) {
    if (end_) return;
    end_ = end;
    boost::system::error_code ec;
    acceptor_.close(ec);
    timer_.cancel();
    conn_timer_.cancel();
    if (socket_) socket_->close(ec);
    io_.stop();
  }

  void accept_next() {
    if (end_) return;
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (end_) return;
      if (ec) {
        // A failed accept, such as a peer that gave up early, does not end the wait while the
        // listener is open.
        if (acceptor_.is_open()) accept_next();
        return;
      }
      serve(std::move(socket));
    });
  }

  void serve(tcp::socket socket) {
    socket_.emplace(std::move(socket));
    // The new number makes handlers of earlier connections recognisable as stale.
    const unsigned id = ++connection_;
    buffer_.assign(kLoopbackRequestLimit, '\0');
    filled_ = 0;
    // Slow or silent peers get five seconds, then the wait goes on without them.
    conn_timer_.expires_after(std::chrono::seconds(5));
    conn_timer_.async_wait([this, id](boost::system::error_code ec) {
      // A timer that has already expired can still deliver success after cancel(), so the number
      // is checked as well as the error.
      if (!ec && id == connection_) drop();
    });
    read_more(id);
  }

  // Handlers carry the connection they were started for; late ones for a dropped connection
  // must not touch the next.
  void read_more(unsigned id) {
    socket_->async_read_some(
        asio::buffer(buffer_.data() + filled_, buffer_.size() - filled_),
        [this, id](boost::system::error_code ec, size_t n) {
          if (end_ || !socket_ || id != connection_) return;
          filled_ += n;
          std::string_view got(buffer_.data(), filled_);
          // Both line endings are searched because "\r\n\r\n" does not contain "\n\n".
          bool head_done = got.find("\r\n\r\n") != std::string_view::npos ||
                           got.find("\n\n") != std::string_view::npos;
          // Reading stops at a blank line, an error or a full buffer. Whatever has arrived by then
          // is answered, since parsing needs just the first line.
          if (!ec && !head_done && filled_ < buffer_.size()) return read_more(id);
          if (ec && filled_ == 0) return drop();
          answer(got, id);
        });
  }

  void answer(std::string_view head, unsigned id) {
    auto request = parse_loopback_request(head);
    if (!request) return drop();
    // The shared pointer is captured by the write handler, which keeps the bytes alive until the
    // asynchronous write ends.
    auto reply = std::make_shared<std::string>(request->callback ? callback_response(*request)
                                                                 : std::string(kNotFoundResponse));
    bool callback = request->callback;
    if (callback) request_ = std::move(*request);
    asio::async_write(*socket_, asio::buffer(*reply),
                      [this, reply, callback, id](boost::system::error_code, size_t) {
                        if (end_ || id != connection_) return;
                        close_connection();
                        // The wait ends only after the write, so the browser can receive its page
                        // before everything closes. A write error is ignored because the callback
                        // is already stored in `request_`.
                        if (callback)
                          finish(WaitEnd::Callback);
                        else
                          accept_next();
                      });
  }

  void close_connection() {
    conn_timer_.cancel();
    if (!socket_) return;
    boost::system::error_code ec;
    // Shutting down the sending side first tells the browser that the answer is complete.
    socket_->shutdown(tcp::socket::shutdown_send, ec);
    socket_->close(ec);
    socket_.reset();
  }

  void drop() {
    // Without a current socket there is nothing to drop; this keeps the timer and a failed read
    // from both starting an accept.
    if (end_ || !socket_) return;
    close_connection();
    accept_next();
  }

  // The context and the listener belong to login() and must outlive this object.
  asio::io_context& io_;
  tcp::acceptor& acceptor_;
  asio::steady_timer timer_;
  asio::steady_timer conn_timer_;
  std::optional<tcp::socket> socket_;
  std::string buffer_;
  size_t filled_ = 0;
  unsigned connection_ = 0;
  std::optional<WaitEnd> end_;
  LoopbackRequest request_;
};

}  // namespace

void DiscordSignIn::put_pending(const std::shared_ptr<CancelSignal>& signal) {
  std::shared_ptr<CancelSignal> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(pending_, signal);
  }
  // Fired after the lock is released, so `mutex_` is not held while the older attempt is notified.
  if (previous) previous->fire();  // the older attempt ends with CANCELLED
}

void DiscordSignIn::drop_pending(const std::shared_ptr<CancelSignal>& signal) {
  std::lock_guard lock(mutex_);
  if (pending_ == signal) pending_.reset();  // a newer attempt's signal stays
}

void DiscordSignIn::cancel() {
  std::shared_ptr<CancelSignal> signal;
  {
    std::lock_guard lock(mutex_);
    // Taking the signal out of the slot means a second cancel() finds nothing to fire.
    signal = std::move(pending_);
    pending_.reset();
  }
  if (signal) signal->fire();
}

Outcome DiscordSignIn::login() {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  // Port 0 lets the system choose a free port, and the loopback address keeps other machines out.
  // The first failing step leaves its error in `ec` and the later ones are skipped.
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Outcome::fail(kListenerFailedPrefix + ec.message());
  const unsigned short port = acceptor.local_endpoint(ec).port();
  if (ec) return Outcome::fail(kListenerFailedPrefix + ec.message());

  auto random = random_bytes(32);
  if (!random) return Outcome::fail(std::string(kListenerFailedPrefix) + "no secure random source");
  const Pkce pkce = make_pkce(*random);

  // The listener is already open, so an early callback waits in its queue. Only the challenge is
  // sent now; the verifier stays here until the finish call.
  json start = gateway_.api("/tvx/discord/start", {{"port", port}, {"challenge", pkce.challenge}});
  auto success = start.is_object() ? start.find("success") : start.end();
  // Anything but a boolean true, including the gateway's own failure results, goes back to the
  // caller unchanged.
  if (!start.is_object() || success == start.end() || *success != json(true))
    return Outcome::ok(std::move(start));
  auto url = start.find("url");
  if (url == start.end() || !discord_url_ok(*url, config_.discord_site))
    return Outcome::ok(failure_result("BAD_RESPONSE", kBadResponseMessage));
  if (auto err = platform::open_link(config_.link_opener, url->get<std::string>()))
    return Outcome::fail(kBrowserFailedPrefix + *err);

  auto signal = std::make_shared<CancelSignal>();
  put_pending(signal);
  // A configured time of zero or less becomes one second.
  CallbackWait wait(io, acceptor, std::chrono::seconds(std::max(1, config_.discord_timeout_seconds)));
  WaitEnd end = wait.run(*signal);
  drop_pending(signal);
  if (end == WaitEnd::Cancelled)
    return Outcome::ok(failure_result("CANCELLED", kDiscordCancelledMessage));
  if (end == WaitEnd::TimedOut)
    return Outcome::ok(failure_result("TIMEOUT", kDiscordTimeoutMessage));

  raise_window_();
  const LoopbackRequest& callback = wait.request();
  // No failure means that a ticket is present and no error is, so the ticket can be dereferenced
  // below.
  if (auto failure = callback_failure(callback)) return Outcome::ok(std::move(*failure));
  return Outcome::ok(
      gateway_.api("/tvx/discord/finish", {{"ticket", *callback.ticket}, {"verifier", pkce.verifier}}));
}

}  // namespace tvx
