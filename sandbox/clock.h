// The forum's time. By default it is the system's; started fixed (--clock),
// it stands still and moves only when told, so that a test decides what
// every timestamp, hot score, dashboard window and delayed check sees. Every
// part of the sandbox that asks what time it is asks the forum's clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "text/failure.h"

namespace sandbox {

class ForumClock {
 public:
  // Follows the system's clock until told otherwise.
  ForumClock() = default;
  ForumClock(const ForumClock&) = delete;
  ForumClock& operator=(const ForumClock&) = delete;

  // Unix time now, in milliseconds and in whole seconds (rounded down).
  // Callable from any thread, as is everything below.
  int64_t nowMillis() const;
  int64_t nowSeconds() const;
  // Whether the clock stands still between moves.
  bool fixed() const { return fixed_.load(); }

  // Makes the clock stand at MILLIS (Unix milliseconds), before or after its
  // present time; it stays fixed from then on.
  void set(int64_t millis);
  // Moves a fixed clock forward by MILLIS; refused for the system's clock,
  // which only time moves, and for a step back (set goes back).
  text::Result<void> advance(int64_t millis);
  // Follows the system's clock again.
  void followSystem();

  // How the clock starts: fixed at MILLIS, or (nullopt) the system's. The
  // clock is put there now, and restart() puts it back there.
  void startAt(std::optional<int64_t> millis);
  void restart();
  // Where the clock started: nullopt for the system's.
  std::optional<int64_t> start() const;

 private:
  std::atomic<bool> fixed_{false};
  std::atomic<int64_t> millis_{0};  // the time of a fixed clock
  std::atomic<bool> startFixed_{false};
  std::atomic<int64_t> startMillis_{0};
};

// Unix milliseconds of the system's clock: only the forum's clock reads it.
int64_t systemMillis();
// The whole second MILLIS falls in (rounded down, before 1970 too).
int64_t floorSeconds(int64_t millis);

}  // namespace sandbox
