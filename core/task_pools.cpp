#include "core/task_pools.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tvx {

TaskPools::TaskPools(unsigned task_threads, unsigned blocking_threads)
    : tasks_(std::make_unique<boost::asio::thread_pool>(task_threads)),
      blocking_(std::make_unique<boost::asio::thread_pool>(blocking_threads)) {}

TaskPools::~TaskPools() { stop(); }

void TaskPools::post(std::function<void()> job) { boost::asio::post(*tasks_, std::move(job)); }

void TaskPools::post_blocking(std::function<void()> job) {
  boost::asio::post(*blocking_, std::move(job));
}

void TaskPools::stop() {
  // Queued work that has not started is dropped; running jobs finish first.
  tasks_->stop();
  blocking_->stop();
  tasks_->join();
  blocking_->join();
}

}  // namespace tvx
