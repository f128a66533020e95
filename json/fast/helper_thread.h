// A second thread for work that pays only when it runs at once, beside the
// thread that starts it.
#pragma once

#include <functional>

namespace json {

// A thread kept on the processors other than its starter's. A new thread
// is otherwise queued behind its starter, which keeps running: here that
// held it back about 2 ms, and a thread woken after sleeping (on a page
// fault, say) could land behind it again, while on a processor of its own
// it ran within 0.1 ms. Joined when destroyed.
class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread();

  // Runs work, which must not throw, on a new thread; false, and work not
  // run, when this process may use one processor only or no thread can be
  // started.
  bool start(std::function<void()> work);

 private:
  struct Running;
  static void* run(void* running);
  Running* running_ = nullptr;
};

}  // namespace json
