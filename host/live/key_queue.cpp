#include "host/live/key_queue.h"

#include <algorithm>
#include <chrono>

#include "core/key_table.h"
#include "platform/thread_name.h"

namespace tvx::live {

KeyQueue::KeyQueue(std::function<std::unique_ptr<platform::KeyInjector>()> make_injector,
                   Answer answer)
    : make_injector_(std::move(make_injector)), answer_(std::move(answer)) {}

KeyQueue::~KeyQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  {
    // Waits out a worker that has tested stopping_ but is not yet asleep; without this, the
    // notification could fall in between and be missed.
    std::lock_guard lock(pause_mutex_);
  }
  wake_.notify_all();
  pause_cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::optional<size_t> KeyQueue::push(KeyJob job) {
  size_t waiting;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= kMaxKeyJobs) return std::nullopt;
    jobs_.push_back(std::move(job));
    waiting = jobs_.size();
    // Done under the lock, so two simultaneous first pushes cannot both start a thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_one();
  return waiting;
}

size_t KeyQueue::clear() {
  std::deque<KeyJob> removed;
  {
    std::lock_guard lock(mutex_);
    // Swapping the queue out lets the answers below run without the lock. The job being pressed
    // was already popped and is not affected.
    removed.swap(jobs_);
  }
  for (const auto& job : removed)
    if (job.request_id) answer_(job.origin, "KEYERR|" + *job.request_id + "|cleared");
  return removed.size();
}

size_t KeyQueue::size() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

bool KeyQueue::pause(uint64_t ms) {
  if (ms == 0) return true;
  std::unique_lock lock(pause_mutex_);
  return !pause_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void KeyQueue::run(const KeyJob& job, platform::KeyInjector& keys) {
  // Both times are capped at 2000 ms, so one job cannot stall the queue with a huge value.
  const uint64_t hold = std::min(job.hold, kMaxHoldOrGapMs);
  const uint64_t gap = std::min(job.gap, kMaxHoldOrGapMs);
  auto stroke = [](uint8_t vk) {
    return platform::KeyStroke{vk, keysym_for_vk(vk), is_extended_vk(vk)};
  };
  for (const auto& combo : job.combos) {
    std::optional<std::string> refused;
    size_t down = 0;
    for (; down < combo.size(); ++down)
      if ((refused = keys.send(stroke(combo[down]), true))) break;
    if (refused) {
      // Never leave a modifier of a half-pressed combo held down in the focused program.
      while (down > 0) keys.send(stroke(combo[--down]), false);
    } else if (!pause(hold)) {
      return;
    }
    if (!refused)
      for (auto it = combo.rbegin(); it != combo.rend(); ++it)
        if ((refused = keys.send(stroke(*it), false))) break;
    if (refused) {
      if (job.request_id) answer_(job.origin, "KEYERR|" + *job.request_id + "|" + *refused);
      return;
    }
    if (!pause(gap)) return;
  }
  if (job.request_id) answer_(job.origin, "KEYOK|" + *job.request_id);
}

void KeyQueue::work() {
  platform::name_this_thread("tvx-live-keys");
  auto keys = make_injector_();
  bool pressed_since_restore = false;
  for (;;) {
    KeyJob job;
    {
      std::unique_lock lock(mutex_);
      auto ready = [this] { return stopping_ || !jobs_.empty(); };
      if (!pressed_since_restore) {
        wake_.wait(lock, ready);
      } else if (!wake_.wait_for(lock, std::chrono::milliseconds(kRestoreAfterIdleMs), ready)) {
        lock.unlock();
        keys->restore();
        pressed_since_restore = false;
        continue;
      }
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run(job, *keys);
    pressed_since_restore = true;
  }
  keys->restore();
}

}  // namespace tvx::live
