#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

namespace tvx::live::test {

// Runs `io` on this thread until `done()` holds; the deadline only bounds a hang.
inline bool run_until(boost::asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tvx::live::test
