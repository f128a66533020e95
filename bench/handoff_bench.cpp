// How long a value takes to reach a thread that waits for it: json::Handoff,
// whose taker sleeps at once, against the same handing over with a spin of
// up to 20 ms before sleeping, which it had until these figures and the
// whole-process comparison showed that the spin did not pay. The value comes
// from a helper thread on another processor, as in the two-thread
// re-indenter, after 0.3 ms of work; the helper then stops (as after handing
// over what it wrote) or works on for 3 ms (as after handing over what it
// read, when it goes on to write it). Each iteration's time is from just
// before the value is set to when the taker has it; the mean is the
// benchmark's time, and the counters give the median and the 90th
// percentile, since a late wake-up is rare and long.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "json/fast/handoff.h"
#include "json/fast/helper_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handing over with a spin before sleeping: a thread woken from sleep
// may be queued on the processor of the thread that woke it, behind it.
template <class T>
class SpinningHandoff : public json::Handoff<T> {
 public:
  T take() {
    auto deadline = Clock::now() + std::chrono::milliseconds(20);
    while (!this->ready() && Clock::now() < deadline) {
      for (int i = 0; i < 64; ++i) pause();
    }
    return json::Handoff<T>::take();
  }

 private:
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
};

void busyFor(std::chrono::microseconds span) {
  auto until = Clock::now() + span;
  while (Clock::now() < until) {
  }
}

template <class Handoff>
void handOver(benchmark::State& state) {
  const auto workAfter = std::chrono::microseconds(state.range(0));
  std::vector<double> delays;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the other processors fall idle
    Handoff handoff;
    std::atomic<Clock::rep> setAt{0};
    json::HelperThread helper;
    bool started = helper.start([&] {
      busyFor(std::chrono::microseconds(300));
      setAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      handoff.set(1);
      busyFor(workAfter);
    });
    if (!started) {
      state.SkipWithError("one processor only");
      break;
    }
    benchmark::DoNotOptimize(handoff.take());
    auto takenAt = Clock::now().time_since_epoch();
    delays.push_back(std::chrono::duration<double>(
                         takenAt - Clock::duration(setAt.load(std::memory_order_acquire)))
                         .count());
    state.SetIterationTime(delays.back());
  }
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  state.counters["p50_us"] = delays[delays.size() / 2] * 1e6;
  state.counters["p90_us"] = delays[delays.size() * 9 / 10] * 1e6;
}

void BM_HandoffPlainWait(benchmark::State& state) {
  handOver<json::Handoff<int>>(state);
}
void BM_HandoffSpinThenSleep(benchmark::State& state) {
  handOver<SpinningHandoff<int>>(state);
}
BENCHMARK(BM_HandoffPlainWait)
    ->Arg(0)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_HandoffSpinThenSleep)
    ->Arg(0)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
