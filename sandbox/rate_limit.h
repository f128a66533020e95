// The rate limit: off until set; then each agent may send a budget of
// requests per window of the forum's clock, and the API answers 429 with
// Retry-After beyond it, as a service that throttles its clients does.
// A window opens with an agent's first request and lasts its length; a
// fixed clock's windows pass only when the clock is moved.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "json/value.h"
#include "text/failure.h"

namespace sandbox {

struct RateLimitSetting {
  int64_t requests = 0;       // per window; 0: no limit
  int64_t windowSeconds = 0;  // the window's length
};

// The setting words such as "10/60" (10 requests per 60 seconds) or "off"
// stand for, or what they lack ("needs ...").
text::Result<RateLimitSetting> parseRateLimit(std::string_view words);

class RateLimit {
 public:
  void set(RateLimitSetting setting);
  RateLimitSetting setting() const;
  // Counts a request of AGENT at NOW_MILLIS (the forum's clock): nullopt
  // when the budget allows it, or the seconds until the window ends.
  std::optional<int64_t> take(const std::string& agent, int64_t nowMillis);
  // Closes every window: each agent starts with a whole budget.
  void forgetWindows();
  // {"requests", "window_seconds"} ({"requests": 0, ...} when off).
  json::Value toJson() const;

 private:
  struct Window {
    int64_t start = 0;  // Unix milliseconds
    int64_t used = 0;
  };
  mutable std::mutex mutex_;
  RateLimitSetting setting_;
  std::unordered_map<std::string, Window> windows_;  // by lower-case name
};

}  // namespace sandbox
