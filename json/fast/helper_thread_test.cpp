#include "json/fast/helper_thread.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>

#include <atomic>

namespace json {
namespace {

// The calling thread's processors, restored when the test is done with them.
class AffinityGuard {
 public:
  AffinityGuard() { sched_getaffinity(0, sizeof saved_, &saved_); }
  ~AffinityGuard() { sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t& saved() const { return saved_; }

 private:
  cpu_set_t saved_;
};

TEST(HelperThread, RunsOnAnotherProcessorAndIsJoined) {
  AffinityGuard guard;
  if (CPU_COUNT(&guard.saved()) < 2) GTEST_SKIP() << "one processor only";
  std::atomic<int> there{-1};
  int before = sched_getcpu(), after;
  {
    HelperThread helper;
    ASSERT_TRUE(helper.start([&] { there = sched_getcpu(); }));
    after = sched_getcpu();
  }
  EXPECT_GE(there.load(), 0);  // joined: the work has run
  // Where the starter moved while starting, where it was is not known.
  if (before == after) {
    EXPECT_NE(there.load(), before);
  }
}

TEST(HelperThread, RefusesWhenThereIsOneProcessor) {
  AffinityGuard guard;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  bool ran = false;
  {
    HelperThread helper;
    EXPECT_FALSE(helper.start([&] { ran = true; }));
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace json

#endif
