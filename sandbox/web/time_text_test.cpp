/*
 * Pins the time functions to fixed values, with no use of the system clock. One table drives the
 * parser through valid and near-miss texts, the other walks relativeAge across the edges of its
 * units.
 */
#include "sandbox/web/time_text.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(TimeText, ReadsTheForumsTimestampsOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-01-02T03:04:05Z", 1767323045},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-01-02T24:00:00Z", std::nullopt},
      {"2026-01-02 03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05+00:00", std::nullopt},
      {"2026-1-02T03:04:05Z", std::nullopt},
      {"<script>", std::nullopt},
      {"", std::nullopt},
  };
  // Seconds are compared as optionals, so a rejected text and a wrong number both fail here, with
  // the text printed.
  for (const Case& c : cases) EXPECT_EQ(parseApiTime(c.text), c.seconds) << c.text;
}

TEST(TimeText, WritesUtcAndHowLongAgo) {
  EXPECT_EQ(utcText(1767323045), "2026-01-02 03:04:05 UTC");
  EXPECT_EQ(utcText(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(utcText(-1), "1969-12-31 23:59:59 UTC");
  EXPECT_EQ(apiTime(1767323045), "2026-01-02T03:04:05Z");
  // Writing and reading back must give the same second, here the last one of a leap day.
  EXPECT_EQ(parseApiTime(apiTime(1709251199)), 1709251199);
  struct Case {
    // Seconds by which the time lies before a fixed now; a negative gap lies in the future.
    int64_t gap;
    const char* text;
  } cases[] = {
      {0, "just now"},
      {4, "just now"},
      {5, "5 seconds ago"},
      {59, "59 seconds ago"},
      {60, "1 minute ago"},
      {119, "1 minute ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {86399, "23 hours ago"},
      {86400, "1 day ago"},
      {86400 * 400, "1 year ago"},
      {-300, "in 5 minutes"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relativeAge(1000000000 - c.gap, 1000000000), c.text) << c.gap;
}

}  // namespace
}  // namespace web
