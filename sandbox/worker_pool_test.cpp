#include "sandbox/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sandbox {
namespace {

// A gate that jobs wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits until COUNT jobs wait at the gate; false after a few seconds.
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(WorkerPool, StartsAWorkerForEachJobThatWouldWaitUpToTheLimit) {
  WorkerPool pool(4, nullptr);
  Gate gate;
  std::atomic<int> done = 0;
  for (int i = 0; i < 3; ++i) {
    pool.enqueue([&] {
      gate.wait();
      ++done;
    });
  }
  // Three blocked jobs run at once, each on its own worker.
  ASSERT_TRUE(gate.waitFor(3));
  EXPECT_EQ(pool.workers(), 3u);
  for (int i = 0; i < 3; ++i) {
    pool.enqueue([&] {
      gate.wait();
      ++done;
    });
  }
  // One more worker fits under the limit; the other two jobs wait for one.
  ASSERT_TRUE(gate.waitFor(4));
  EXPECT_EQ(pool.workers(), 4u);
  gate.open();
  pool.shutdown();
  EXPECT_EQ(done, 6);
}

TEST(WorkerPool, IdleWorkersAreReusedAndIdleChecksRun) {
  int idleChecks = 0;
  WorkerPool pool(8, [&] { ++idleChecks; });
  std::atomic<int> done = 0;
  for (int i = 0; i < 20; ++i) {
    pool.enqueue([&] { ++done; });
    while (done < i + 1 || pool.idleWorkers() == 0) std::this_thread::yield();
  }
  EXPECT_EQ(pool.workers(), 1u);
  pool.on_idle();
  EXPECT_EQ(idleChecks, 1);
  pool.shutdown();
  EXPECT_EQ(done, 20);
}

}  // namespace
}  // namespace sandbox
