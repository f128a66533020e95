/*
 * Tests the parser against a table of accepted and refused texts, then the formatter against fixed
 * values and against the parser.
 */
#include "sandbox/timestamp.h"

#include <gtest/gtest.h>

#include "sandbox/clock.h"

namespace sandbox {
namespace {

TEST(Timestamp, ParsesRfc3339AndRejectsEverythingElse) {
  struct Case {
    const char* text;
    // nullopt means the text must be refused, which stays distinct from 0, the valid result for
    // the epoch.
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-01T00:00:00Z", 1704067200},
      {"2024-01-01T02:00:00+02:00", 1704067200},
      {"2023-12-31T19:30:00-04:30", 1704067200},
      {"2024-01-01t00:00:00.123456z", 1704067200},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2023-02-29T12:00:00Z", std::nullopt},  // not a leap year
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},  // no zone
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00.Z", std::nullopt},
      {"2024-01-01T00:00:00+0200", std::nullopt},
      {"2024-01-01T00:00:00Zjunk", std::nullopt},
      {"2024-01-01", std::nullopt},
      {"", std::nullopt},
  };
  // Several accepted rows name the same instant with different offsets, so a wrong offset sign
  // fails here.
  for (const Case& c : cases) {
    EXPECT_EQ(parseTimestamp(c.text), c.seconds) << c.text;
  }
}

TEST(Timestamp, FormatsUtcAndRoundTrips) {
  EXPECT_EQ(formatTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatTimestamp(1709208000), "2024-02-29T12:00:00Z");
  // Divided down to whole seconds, since the formatted text carries no fraction.
  int64_t now = systemMillis() / 1000;
  EXPECT_EQ(parseTimestamp(formatTimestamp(now)), now);
}

}  // namespace
}  // namespace sandbox
