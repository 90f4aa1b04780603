#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "live-helper/store/data_folder.h"

namespace tvx::live::overlays {

// Runs `fn` at most once per `interval`: the first request at once, later ones together at the
// end of the interval. Keeps a burst of likes from becoming a burst of frames.
class Throttle {
 public:
  Throttle(boost::asio::io_context& io, std::chrono::milliseconds interval, std::function<void()> fn)
      : timer_(io), interval_(interval), fn_(std::move(fn)) {}

  void request() {
    if (pending_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= interval_) return run();
    pending_ = true;
    timer_.expires_at(last_ + interval_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;  // cancelled: the owner is going away
      pending_ = false;
      run();
    });
  }

 private:
  void run() {
    last_ = std::chrono::steady_clock::now();
    fn_();
  }

  boost::asio::steady_timer timer_;
  std::chrono::milliseconds interval_;
  std::function<void()> fn_;
  std::chrono::steady_clock::time_point last_{};
  bool pending_ = false;
};

// One JSON file of a module in the data folder, written atomically a short while after the
// last change (a stream's likes would otherwise rewrite it hundreds of times a second) and at
// once when the owner goes away. Declare it as the owner's LAST member: its destructor reads
// the owner's state through `current`.
class SavedJson {
 public:
  SavedJson(boost::asio::io_context& io, const DataFolder& folder, std::string name,
            std::function<json()> current, std::chrono::milliseconds delay = std::chrono::milliseconds(1000))
      : timer_(io), folder_(folder), name_(std::move(name)), current_(std::move(current)), delay_(delay) {}
  ~SavedJson() {
    if (dirty_) write();
  }
  SavedJson(const SavedJson&) = delete;
  SavedJson& operator=(const SavedJson&) = delete;

  // The stored document, or nothing when missing, too large or not JSON.
  std::optional<json> load(std::size_t max_bytes = 4 * 1024 * 1024) const {
    auto text = folder_.read(name_, max_bytes);
    if (!text) return std::nullopt;
    auto doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
  }

  void save_later() {
    dirty_ = true;
    if (scheduled_) return;
    scheduled_ = true;
    timer_.expires_after(delay_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) write();
    });
  }

  // Writes now; the system's error text on failure (the data stays in memory, marked unsaved).
  std::optional<std::string> save_now() {
    timer_.cancel();
    return write();
  }

  const std::optional<std::string>& last_error() const { return last_error_; }

 private:
  std::optional<std::string> write() {
    scheduled_ = false;
    last_error_ = folder_.write(name_, current_().dump(2, ' ', false, json::error_handler_t::replace));
    dirty_ = last_error_.has_value();  // kept in memory; the next change tries again
    return last_error_;
  }

  boost::asio::steady_timer timer_;
  const DataFolder& folder_;
  std::string name_;
  std::function<json()> current_;
  std::chrono::milliseconds delay_;
  bool dirty_ = false;
  bool scheduled_ = false;
  std::optional<std::string> last_error_;
};

}  // namespace tvx::live::overlays
