/*
 * Tells time from the system or from a stored value, chosen by one flag at each read. startAt
 * records a starting state and applies it through restart, which later undoes whatever set,
 * advance or followSystem changed.
 */
#include "sandbox/clock.h"

#include <chrono>

namespace sandbox {

int64_t systemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t ForumClock::nowMillis() const {
  return fixed_.load() ? millis_.load() : systemMillis();
}

// For example, -1 gives -((1 + 999) / 1000) = -1, where plain division would give 0; -1000 gives
// -(1999 / 1000) = -1.
int64_t floorSeconds(int64_t millis) {
  // Rounded down also before 1970, so a second never reads as the next one.
  return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

int64_t ForumClock::nowSeconds() const {
  return floorSeconds(nowMillis());
}

void ForumClock::set(int64_t millis) {
  // Stored before the flag, so a reader that sees the clock newly fixed does not get the earlier
  // time.
  millis_.store(millis);
  fixed_.store(true);
}

text::Result<void> ForumClock::advance(int64_t millis) {
  if (!fixed_.load()) {
    return text::Failure{"the clock follows the system's time: only setting it fixes it"};
  }
  if (millis < 0) return text::Failure{"the clock is only advanced forward: set it to go back"};
  millis_.fetch_add(millis);
  return {};
}

void ForumClock::followSystem() {
  fixed_.store(false);
}

void ForumClock::startAt(std::optional<int64_t> millis) {
  startFixed_.store(millis.has_value());
  startMillis_.store(millis.value_or(0));
  restart();
}

void ForumClock::restart() {
  if (startFixed_.load()) {
    set(startMillis_.load());
  } else {
    followSystem();
  }
}

std::optional<int64_t> ForumClock::start() const {
  if (!startFixed_.load()) return std::nullopt;
  return startMillis_.load();
}

}  // namespace sandbox
