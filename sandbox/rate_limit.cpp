/*
 * Reads a rate limit from words and counts requests per agent in fixed windows. The setting stored
 * by set() governs take(), which finds the agent's window, replaces it if it is over, and then
 * either spends one request or answers how long to wait. One mutex guards the setting and the
 * windows together.
 */
#include "sandbox/rate_limit.h"

#include <charconv>

#include "text/ascii.h"

namespace sandbox {
namespace {

std::optional<int64_t> positive(std::string_view text, int64_t high) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops where the number ends, so comparing the end is what refuses "60s".
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

text::Result<RateLimitSetting> parseRateLimit(std::string_view words) {
  if (words == "off") return RateLimitSetting{};
  size_t slash = words.find('/');
  // Without a slash this reads the whole text, and the missing window then makes the setting fail.
  auto requests = positive(words.substr(0, slash), 1000000);
  auto window =
      slash == std::string_view::npos ? std::nullopt : positive(words.substr(slash + 1), 86400);
  if (!requests || !window) {
    return text::Failure{
        "needs N/SECONDS, such as 10/60 (10 requests per 60 seconds for each "
        "agent), or off"};
  }
  return RateLimitSetting{*requests, *window};
}

void RateLimit::set(RateLimitSetting setting) {
  std::lock_guard lock(mutex_);
  setting_ = setting;
  windows_.clear();
}

RateLimitSetting RateLimit::setting() const {
  std::lock_guard lock(mutex_);
  return setting_;
}

std::optional<int64_t> RateLimit::take(const std::string& agent, int64_t nowMillis) {
  std::lock_guard lock(mutex_);
  if (setting_.requests == 0) return std::nullopt;
  int64_t length = setting_.windowSeconds * 1000;
  Window& window = windows_[text::asciiLowerCase(agent)];
  // A window that ended, or one that starts after now (a clock set back), gives way.
  if (window.used == 0 || nowMillis >= window.start + length || nowMillis < window.start) {
    // Also reached on an agent's first request, as the lookup above inserts an entry with used at
    // 0.
    window = Window{nowMillis, 0};
  }
  if (window.used < setting_.requests) {
    ++window.used;
    return std::nullopt;
  }
  int64_t left = window.start + length - nowMillis;
  // Rounds up: 999 ms left gives 1998 / 1000 = 1 second.
  return std::max<int64_t>(1, (left + 999) / 1000);
}

void RateLimit::forgetWindows() {
  std::lock_guard lock(mutex_);
  windows_.clear();
}

json::Value RateLimit::toJson() const {
  std::lock_guard lock(mutex_);
  json::Value out = json::Value::object();
  out.set("requests", setting_.requests);
  out.set("window_seconds", setting_.windowSeconds);
  return out;
}

}  // namespace sandbox
