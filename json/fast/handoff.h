// A value handed from one thread to another.
#pragma once

#include <atomic>
#include <exception>
#include <future>

namespace json {

// A value (or the exception that stopped its making) handed from one thread
// to another.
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
  // Sleeps until the value is there. Spinning for up to 20 ms first woke the
  // taker sooner (10 us against 90 us, in bench/handoff_bench.cpp) but made
  // the whole re-indent no faster, on 15 processors or 2: the waits it
  // shortens are the second thread's own work, milliseconds long.
  T take() { return future_.get(); }

 private:
  std::promise<T> promise_;
  std::future<T> future_ = promise_.get_future();
  std::atomic<bool> ready_{false};
};

}  // namespace json
