/*
 * Starts a thread kept off its starter's current processor and joins it in the destructor. The
 * work travels in a heap-held Running, which run reads on the new thread. Without Linux, start
 * refuses, so there is nothing to join.
 */
#include "json/fast/helper_thread.h"

#include <memory>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace json {

#ifdef __linux__

struct HelperThread::Running {
  std::function<void()> work;
  pthread_t thread;
};

void* HelperThread::run(void* argument) {
  auto* running = static_cast<Running*>(argument);
  running->work();
  return nullptr;
}

bool HelperThread::start(std::function<void()> work) {
  cpu_set_t elsewhere;
  if (sched_getaffinity(0, sizeof elsewhere, &elsewhere) != 0) return false;
  int here = sched_getcpu();
  // sched_getcpu gives -1 on failure; the set then stays whole and the thread may share the
  // starter's processor.
  if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &elsewhere);
  if (CPU_COUNT(&elsewhere) == 0) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  auto running = std::make_unique<Running>();
  running->work = std::move(work);
  bool started = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0 &&
                 pthread_create(&running->thread, &attributes, run, running.get()) == 0;
  pthread_attr_destroy(&attributes);
  // The destructor takes over ownership only once the thread exists; on failure the unique_ptr
  // frees the Running.
  if (started) running_ = running.release();
  return started;
}

HelperThread::~HelperThread() {
  if (!running_) return;
  // The thread runs the function stored in running_, so it must end before the delete.
  pthread_join(running_->thread, nullptr);
  delete running_;
}

#else

struct HelperThread::Running {};

void* HelperThread::run(void*) {
  return nullptr;
}

// Without a way to place the thread, it would only queue behind its starter.
bool HelperThread::start(std::function<void()>) {
  return false;
}

HelperThread::~HelperThread() = default;

#endif

}  // namespace json
