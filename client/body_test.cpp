#include "client/body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using client::Body;

// Bytes that tell their own position, so that a block moved or grown in the
// wrong place shows.
std::string pattern(size_t bytes, size_t seed) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((i * 131 + seed) % 251);
  return out;
}

TEST(Body, GrowsPieceByPieceAcrossHugePagesAndKeepsEveryByte) {
  Body body;
  std::string expected;
  // Pieces of odd sizes, from a few bytes to beyond the 2 MiB of a huge page.
  for (size_t piece : {1u, 7u, 4096u, 65535u, 65537u, 1u << 20, 3u << 20, 5u << 20, 12345u}) {
    std::string bytes = pattern(piece, expected.size());
    ASSERT_TRUE(body.append(bytes));
    expected += bytes;
  }
  EXPECT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected);
}

TEST(Body, ReservedRoomIsFilledInPlace) {
  Body body;
  ASSERT_TRUE(body.reserve(10 << 20));
  const char* start = body.room(1);
  ASSERT_NE(start, nullptr);
  std::string expected;
  while (expected.size() < (10u << 20)) {
    std::string bytes = pattern(std::min<size_t>(300000, (10u << 20) - expected.size()), 0);
    ASSERT_TRUE(body.append(bytes));
    expected += bytes;
  }
  EXPECT_EQ(body.data(), start);  // the announced size was enough: never moved
  EXPECT_TRUE(body == expected);
}

TEST(Body, RoomAndCommitCountOnlyWhatWasWritten) {
  Body body("ab");
  char* room = body.room(100);
  ASSERT_NE(room, nullptr);
  EXPECT_GE(body.roomLeft(), 100u);
  room[0] = 'c';
  body.commit(1);
  EXPECT_EQ(body, "abc");
}

TEST(Body, MovesHandOverTheBytesAndClearGivesThemBack) {
  Body first("some bytes");
  Body second(std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, "some bytes");
  Body third;
  third = std::move(second);
  EXPECT_EQ(third, "some bytes");
  third.clear();
  EXPECT_TRUE(third.empty());
  EXPECT_TRUE(third.append("again"));
  EXPECT_EQ(third, "again");
}

// Asking for more than any memory is a refusal, not an exception; the body
// keeps what it had and can go on.
TEST(Body, MemoryThatCannotBeHadIsRefused) {
  Body body("kept");
  EXPECT_FALSE(body.reserve(SIZE_MAX - 4096));
  EXPECT_EQ(body.room(SIZE_MAX), nullptr);
  EXPECT_EQ(body.room(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(body, "kept");
  EXPECT_TRUE(body.append("!"));
  EXPECT_EQ(body, "kept!");
}

}  // namespace
