/*
 * Drives Result through two helpers: half returns a value or a Failure, and even calls half and
 * passes its Failure on. The tests read the side that is there, move a value out, and check that
 * reading the other side aborts.
 */
#include "text/failure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace text {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return Failure{std::to_string(n) + " is odd"};
  return n / 2;
}

Result<void> even(int n) {
  // Moving h selects the && overload of failure(), so the message is moved into the new Result,
  // not copied.
  if (Result<int> h = half(n); !h.ok()) return std::move(h).failure();
  return {};
}

TEST(Result, HoldsTheValueOrTheFailure) {
  Result<int> two = half(4);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, 2);
  Result<int> odd = half(3);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.failure(), (Failure{"3 is odd", 0}));

  EXPECT_TRUE(even(8).ok());
  Result<void> failed = even(5);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().message, "5 is odd");
}

TEST(Result, MovesItsValueOut) {
  // A unique_ptr cannot be copied, so this compiles only while value() on an rvalue moves.
  Result<std::unique_ptr<std::string>> made = std::make_unique<std::string>("made");
  std::unique_ptr<std::string> taken = std::move(made).value();
  EXPECT_EQ(*taken, "made");
  Result<std::string> text = std::string("abc");
  EXPECT_EQ(text->size(), 3u);
}

TEST(ResultDeathTest, ReadingTheWrongSideStopsTheProgram) {
  EXPECT_DEATH((void)half(3).value(), "");
  EXPECT_DEATH((void)half(2).failure(), "");
  EXPECT_DEATH((void)even(2).failure(), "");
}

}  // namespace
}  // namespace text
