#include "sandbox/worker_pool.h"

#include <utility>

namespace sandbox {

WorkerPool::WorkerPool(size_t maxWorkers, std::function<void()> onIdle)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers), onIdle_(std::move(onIdle)) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

WorkerPool::EnqueueResult WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Workers that are idle will take the jobs waiting; start one more only
    // when the waiting jobs outnumber them.
    if (!stopping_ && jobs_.size() > idle_ && threads_.size() < maxWorkers_) {
      threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }
  return static_cast<EnqueueResult>(true);  // "taken", or nothing where void
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

void WorkerPool::on_idle() {
  if (onIdle_) onIdle_();
}

size_t WorkerPool::workers() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

size_t WorkerPool::idleWorkers() {
  std::lock_guard lock(mutex_);
  return idle_;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing is left to run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace sandbox
