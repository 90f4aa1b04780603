/*
 * Sends key jobs as lines and pairs each with its later answer. A job that passes the checks gets
 * a fresh id, is written out, and waits in the pending map with its callback and a timer. A reply
 * or the timeout ends it through the same path, whichever comes first; a job that cannot be sent
 * has its callback called before send() returns.
 */
#include "live-helper/stdio/key_requests.h"

#include <algorithm>

namespace tvx::live::stdio {

std::optional<std::string> key_job_problem(const KeyJob& job) {
  if (job.combos.empty() || job.combos.size() > 64) return std::string("bad key list");
  for (const auto& combo : job.combos) {
    if (combo.empty() || combo.size() > 6) return std::string("bad combo");
    for (int vk : combo) {
      if (vk < 1 || vk > 254) return std::string("bad vk");
    }
  }
  return std::nullopt;
}

// Combos are joined with commas and the keys inside one with plus signs, in the job's order.
std::string keys_field(const KeyJob& job) {
  std::string out;
  for (const auto& combo : job.combos) {
    if (!out.empty()) out += ',';
    for (std::size_t i = 0; i < combo.size(); ++i) {
      if (i) out += '+';
      out += std::to_string(combo[i]);
    }
  }
  return out;
}

KeyRequests::KeyRequests(boost::asio::io_context& io, WriteLine write, std::chrono::milliseconds timeout,
                         std::size_t max_pending)
    : io_(io), write_(std::move(write)), timeout_(timeout), max_pending_(max_pending) {}

KeyRequests::~KeyRequests() {
  // Only stops the timers; the callbacks of requests still waiting are not called.
  for (auto& [id, p] : pending_) p.timer->cancel();
}

void KeyRequests::send(const KeyJob& job, std::function<void(KeyOutcome)> done) {
  if (auto problem = key_job_problem(job)) return done({false, *problem});
  if (pending_.size() >= max_pending_) return done({false, "busy"});
  const std::string id = "k" + std::to_string(++next_id_);
  // The request becomes pending only after the write is accepted, so a refused one leaves nothing
  // to clean up.
  if (!write_(key_request_line(id, job.hold_ms, job.gap_ms, keys_field(job)))) return done({false, "closed"});
  // The launcher presses jobs one after another; allow for this one's own length too.
  const uint64_t per_combo = std::min<uint64_t>(job.hold_ms + job.gap_ms, 60000);
  // With hold 40, gap 30 and three combos, 210 ms are added to the base timeout. Each combo's
  // share is capped at 60 seconds.
  const auto wait = timeout_ + std::chrono::milliseconds(per_combo * job.combos.size());
  auto timer = std::make_unique<boost::asio::steady_timer>(io_, wait);
  timer->async_wait([this, id](const boost::system::error_code& ec) {
    // Cancelling a timer also runs this handler, with an error set; only a real expiry counts as a
    // timeout.
    if (!ec) finish(id, {false, "timeout"});
  });
  pending_.emplace(id, Pending{std::move(done), std::move(timer)});
}

void KeyRequests::on_reply(const KeyReply& reply) {
  finish(reply.id, {reply.ok, reply.reason});
}

// The entry is erased before the callback runs, so the callback may send a new job, and a second
// answer for the same id finds nothing.
void KeyRequests::finish(const std::string& id, KeyOutcome outcome) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto done = std::move(it->second.done);
  it->second.timer->cancel();
  pending_.erase(it);
  done(std::move(outcome));
}

void KeyRequests::fail_all(const std::string& reason) {
  // The map is emptied first, so a callback that sends a new job does not alter the map being
  // walked.
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : waiting) {
    p.timer->cancel();
    p.done({false, reason});
  }
}

}  // namespace tvx::live::stdio
