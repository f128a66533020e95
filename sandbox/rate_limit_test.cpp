#include "sandbox/rate_limit.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

constexpr int64_t kStart = 1767225600000;  // milliseconds

TEST(RateLimit, EachAgentHasItsBudgetPerWindow) {
  RateLimit limit;
  EXPECT_EQ(limit.take("ada", kStart), std::nullopt) << "off until set";
  limit.set({3, 60});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limit.take("ada", kStart + i * 1000), std::nullopt);
  // The fourth within the window waits for its end: 60 s after the first.
  EXPECT_EQ(limit.take("ADA", kStart + 10000), 50) << "one budget whatever the name's case";
  EXPECT_EQ(limit.take("ada", kStart + 59001), 1) << "whole seconds, rounded up";
  EXPECT_EQ(limit.take("bob", kStart + 10000), std::nullopt) << "another agent's own budget";
  // The window ended: a new one opens with this request.
  EXPECT_EQ(limit.take("ada", kStart + 60000), std::nullopt);
  EXPECT_EQ(limit.take("ada", kStart + 60001), std::nullopt);
  EXPECT_EQ(limit.take("ada", kStart + 60002), std::nullopt);
  EXPECT_EQ(limit.take("ada", kStart + 60003), 60);
  // A clock set back before the window opened opens a new one.
  EXPECT_EQ(limit.take("ada", kStart - 5000), std::nullopt);
  limit.forgetWindows();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limit.take("ada", kStart - 5000), std::nullopt);
  limit.set({});
  EXPECT_EQ(limit.take("ada", kStart - 5000), std::nullopt);
}

TEST(RateLimit, SettingsInWords) {
  auto ten = parseRateLimit("10/60");
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(ten->requests, 10);
  EXPECT_EQ(ten->windowSeconds, 60);
  EXPECT_EQ(parseRateLimit("off")->requests, 0);
  for (const char* bad : {"10", "10/", "/60", "0/60", "10/0", "10/86401", "x/60", "10/60s", ""}) {
    EXPECT_FALSE(parseRateLimit(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace sandbox
