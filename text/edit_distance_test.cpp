/*
 * Checks editDistance on equal, edited and empty words, below and above the limit.
 */
#include "text/edit_distance.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

TEST(EditDistance, BytesAndTheLimit) {
  EXPECT_EQ(editDistance("thread", "thread", 2), 0u);
  EXPECT_EQ(editDistance("thred", "thread", 2), 1u);
  // Two swapped neighbours count as two substitutions.
  EXPECT_EQ(editDistance("versoin", "version", 2), 2u);
  EXPECT_EQ(editDistance("", "ab", 2), 2u);
  EXPECT_EQ(editDistance("kitten", "sitting", 5), 3u);
  EXPECT_EQ(editDistance("kitten", "sitting", 2), 3u);  // limit + 1
  // The lengths differ by 1048575, so the answer comes before any row is computed.
  EXPECT_EQ(editDistance(std::string(1 << 20, 'a'), "a", 2), 3u);
  EXPECT_EQ(editDistance("\xc3\xa9", "e", 2), 2u);  // two bytes against one
}

}  // namespace
}  // namespace text
