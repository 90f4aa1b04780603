#pragma once
// The one key queue: jobs from the pages and from the live helper, pressed one job at a time
// by the worker thread "tvx-live-keys", in arrival order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/key_patterns.h"
#include "platform/key_injector.h"

namespace tvx::live {

inline constexpr size_t kMaxKeyJobs = 2000;
inline constexpr uint64_t kMaxHoldOrGapMs = 2000;
inline constexpr const char* kQueueFull = "คิวกดปุ่มเต็ม (2000)";
// How long the queue waits for a next job before the injector restores what keys changed (a
// key bound to a spare keycode is read by a program when it handles the event, which may come
// after the job has ended: the binding outlives the job by this much).
inline constexpr uint64_t kRestoreAfterIdleMs = 300;

struct KeyJob {
  std::vector<KeyCombo> combos;
  uint64_t hold = kDefaultHoldMs;
  uint64_t gap = kDefaultGapMs;
  uint32_t origin = 0;                   // pid of the live helper that asked
  std::optional<std::string> request_id; // none for the pages' jobs
};

class KeyQueue {
 public:
  // `answer(origin, line)` sends a "KEYOK|"/"KEYERR|" line (without its line feed) to the
  // helper with that pid, if it is still the recorded one. Called without the queue's lock.
  using Answer = std::function<void(uint32_t origin, const std::string& line)>;

  KeyQueue(std::function<std::unique_ptr<platform::KeyInjector>()> make_injector, Answer answer);
  ~KeyQueue();  // stops the worker after the key it is pressing
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  // The number of jobs waiting after this one, or nothing when the queue is full.
  std::optional<size_t> push(KeyJob job);
  // Removes every waiting job, answers "cleared" for those with a request id; their number.
  size_t clear();
  size_t size();

 private:
  void work();
  bool pause(uint64_t ms);  // false when stopping
  void run(const KeyJob& job, platform::KeyInjector& keys);

  std::function<std::unique_ptr<platform::KeyInjector>()> make_injector_;
  Answer answer_;
  std::mutex mutex_;  // the queue itself
  std::condition_variable wake_;
  std::deque<KeyJob> jobs_;
  std::atomic<bool> stopping_{false};
  std::mutex pause_mutex_;  // only for sleeping between keys, never with the queue's lock
  std::condition_variable pause_cv_;
  std::thread worker_;  // started with the first job
};

}  // namespace tvx::live
