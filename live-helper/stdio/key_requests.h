#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "live-helper/stdio/line_protocol.h"

namespace tvx::live::stdio {

// Keys to press in the focused game: combos of Windows virtual-key codes (1-254), each combo
// pressed together, held `hold_ms`, then `gap_ms` before the next.
struct KeyJob {
  std::vector<std::vector<int>> combos;
  uint64_t hold_ms = 40;
  uint64_t gap_ms = 30;
};

struct KeyOutcome {
  bool ok = false;
  std::string reason;  // the launcher's KEYERR reason, or "timeout" / "busy" / "closed" / a check
};

// Asks the launcher to press keys ("KEY|id|hold|gap|keys" on standard output) and hands each
// caller its own answer ("KEYOK|id" / "KEYERR|id|reason" on standard input), matched by id.
// Everything runs on the io_context thread.
class KeyRequests {
 public:
  using WriteLine = std::function<bool(std::string line)>;
  KeyRequests(boost::asio::io_context& io, WriteLine write, std::chrono::milliseconds timeout,
              std::size_t max_pending = 2000);
  ~KeyRequests();

  void send(const KeyJob& job, std::function<void(KeyOutcome)> done);
  // A KEYOK/KEYERR line; answers for unknown ids (late, or not ours) are ignored.
  void on_reply(const KeyReply& reply);
  // Ends every waiting request with `reason` (the launcher went away).
  void fail_all(const std::string& reason);
  std::size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    std::function<void(KeyOutcome)> done;
    std::unique_ptr<boost::asio::steady_timer> timer;
  };
  void finish(const std::string& id, KeyOutcome outcome);

  boost::asio::io_context& io_;
  WriteLine write_;
  std::chrono::milliseconds timeout_;
  std::size_t max_pending_;
  uint64_t next_id_ = 0;
  std::map<std::string, Pending> pending_;
};

// The keys field of a KEY line ("17+65,13"), or the reason the job cannot be sent.
std::optional<std::string> key_job_problem(const KeyJob& job);
std::string keys_field(const KeyJob& job);

}  // namespace tvx::live::stdio
