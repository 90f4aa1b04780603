#pragma once
// One budget across the sockets of a server for messages past the large size (a saved sound):
// the bytes they may hold at once, from the read that makes them large until the protocol is
// done with them (its answer). A message is given a place before it is read further; while
// there is no room its socket is not read (the peer waits: nothing is dropped), and places are
// given in the order they were asked for.
//
// While it is read a message may grow to the frame cap, so its place holds that much; once it
// is whole the place shrinks to its size. One message always gets a place, however small the
// budget. Safe to use from any thread (places are given back wherever a command ends).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tvx::loopback {

class LargeMessageBudget : public std::enable_shared_from_this<LargeMessageBudget> {
 public:
  // A message's place; given back when the last copy goes.
  class Place {
   public:
    Place(std::shared_ptr<LargeMessageBudget> budget, std::size_t bytes);
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void shrink_to(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }

   private:
    std::shared_ptr<LargeMessageBudget> budget_;
    std::size_t bytes_;
  };
  using Granted = std::function<void(std::shared_ptr<Place>)>;

  static std::shared_ptr<LargeMessageBudget> make(std::size_t max_bytes);

  // Asks for a place of `bytes`; `granted` runs at once (in this call) when there is room,
  // else later, on the thread that gives the room back.
  void ask(std::size_t bytes, Granted granted);

  struct Counts {
    std::size_t held_bytes = 0;
    std::size_t in_flight = 0;       // messages holding a place
    std::size_t peak_in_flight = 0;  // the most at once so far
    std::size_t waiting = 0;         // messages waiting for room
  };
  Counts counts() const;
  std::size_t max_bytes() const { return max_bytes_; }

  explicit LargeMessageBudget(std::size_t max_bytes) : max_bytes_(max_bytes) {}

 private:
  struct Waiter {
    std::size_t bytes;
    Granted granted;
  };
  bool fits(std::size_t bytes) const;  // with the lock held
  void give_back(std::size_t bytes, bool whole);
  void grant_waiting();

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::deque<Waiter> waiting_;
  Counts counts_;
};

}  // namespace tvx::loopback
