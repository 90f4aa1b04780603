#pragma once
#include <functional>
#include <memory>

namespace boost::asio {
class thread_pool;
}

namespace tvx {

// The asynchronous task runner, plus a separate pool for long blocking waits so that those
// never starve the short tasks.
class TaskPools {
 public:
  TaskPools(unsigned task_threads = 4, unsigned blocking_threads = 4);
  ~TaskPools();
  TaskPools(const TaskPools&) = delete;
  TaskPools& operator=(const TaskPools&) = delete;

  void post(std::function<void()> job);
  void post_blocking(std::function<void()> job);
  boost::asio::thread_pool& tasks() { return *tasks_; }
  // Finishes queued work and joins every thread.
  void stop();

 private:
  std::unique_ptr<boost::asio::thread_pool> tasks_;
  std::unique_ptr<boost::asio::thread_pool> blocking_;
};

}  // namespace tvx
