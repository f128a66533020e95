// A value handed from one thread to another.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <future>

namespace json {

// A value (or the exception that stopped its making) handed from one thread
// to another. The taker spins for a while before it sleeps: a thread woken
// from sleep may be queued on the processor of the thread that woke it, and
// wait there behind it for milliseconds.
template <class T>
class Handoff {
 public:
  void set(T value) {
    promise_.set_value(std::move(value));
    ready_.store(true, std::memory_order_release);
  }
  void fail(std::exception_ptr error) {
    promise_.set_exception(error);
    ready_.store(true, std::memory_order_release);
  }
  // True once the value (or the exception) is there: take would not wait.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  T take() {
    auto deadline = std::chrono::steady_clock::now() + kSpinLimit;
    while (!ready_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 64; ++i) pause();
    }
    return future_.get();
  }

 private:
  static constexpr auto kSpinLimit = std::chrono::milliseconds(20);
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::promise<T> promise_;
  std::future<T> future_ = promise_.get_future();
  std::atomic<bool> ready_{false};
};

}  // namespace json
