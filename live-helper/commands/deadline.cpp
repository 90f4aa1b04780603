/*
 * Races a command's work against a timer and passes on whichever answer comes first. The timer
 * handler and the returned Reply share one State, whose done flag lets a single answer through.
 */
#include "live-helper/commands/deadline.h"

#include <boost/asio/steady_timer.hpp>
#include <memory>

namespace tvx::live {

Reply with_deadline(boost::asio::io_context& io, Reply reply, std::chrono::milliseconds limit,
                    CommandResult on_timeout) {
  struct State {
    explicit State(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    Reply reply;
    bool done = false;
  };
  auto state = std::make_shared<State>(io);
  state->reply = std::move(reply);
  state->timer.expires_after(limit);
  state->timer.async_wait([state, on_timeout = std::move(on_timeout)](const boost::system::error_code& ec) {
    if (ec || state->done) return;
    state->done = true;
    state->reply(on_timeout);
  });
  return [state](CommandResult r) {
    if (state->done) return;
    state->done = true;
    // Cancelling cannot recall a timer handler that is already queued; the done flag stops that
    // one.
    state->timer.cancel();
    state->reply(std::move(r));
  };
}

}  // namespace tvx::live
