// The HTTP library's task queue, grown on demand: each accepted connection is
// served by an idle worker, or by a new one while there are fewer than the
// limit, so a few slow clients never hold up the others.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sandbox {

class WorkerPool : public httplib::TaskQueue {
 public:
  // At most MAX_WORKERS threads; ON_IDLE runs whenever the accept loop has
  // waited its idle interval without a new connection.
  WorkerPool(size_t maxWorkers, std::function<void()> onIdle);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // What the library's enqueue returns: whether it took the job (bool) in
  // newer versions of the library, nothing in older ones.
  using EnqueueResult =
      decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>()));

  // Queues JOB, starting a worker for it when none is free and the limit
  // allows; every job is taken.
  EnqueueResult enqueue(std::function<void()> job) override;
  // Runs the jobs already queued, then ends and joins every worker.
  void shutdown() override;
  void on_idle() override;

  // Threads started so far, and those of them waiting for a job.
  size_t workers();
  size_t idleWorkers();

 private:
  void work();

  const size_t maxWorkers_;
  const std::function<void()> onIdle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace sandbox
