// How long a second thread takes to start running while the thread that
// started it keeps working: a plain std::thread against json::HelperThread,
// which starts on another processor. Each iteration's time is that delay,
// after a pause that lets the other processor fall idle, as it is when klv
// starts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "json/fast/helper_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Spins until the new thread has written when it began, and returns how
// long after `started` that was, in seconds.
double busyUntilStarted(const std::atomic<Clock::rep>& began, Clock::time_point started) {
  while (began.load(std::memory_order_acquire) == 0) {
  }
  return std::chrono::duration<double>(Clock::duration(began.load()) - started.time_since_epoch())
      .count();
}

void BM_StdThreadStart(benchmark::State& state) {
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic<Clock::rep> began{0};
    Clock::time_point started = Clock::now();
    std::thread helper([&] { began = Clock::now().time_since_epoch().count(); });
    state.SetIterationTime(busyUntilStarted(began, started));
    helper.join();
  }
}
BENCHMARK(BM_StdThreadStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_HelperThreadStart(benchmark::State& state) {
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic<Clock::rep> began{0};
    Clock::time_point started = Clock::now();
    json::HelperThread helper;
    if (!helper.start([&] { began = Clock::now().time_since_epoch().count(); })) {
      state.SkipWithError("one processor only");
      break;
    }
    state.SetIterationTime(busyUntilStarted(began, started));
  }
}
BENCHMARK(BM_HelperThreadStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
