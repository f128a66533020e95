#include "cli/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace cli {
namespace {

// A stream on /dev/full, where every write fails for want of space.
struct FullStream {
  std::FILE* file = std::fopen("/dev/full", "w");
  ~FullStream() {
    if (file != nullptr) std::fclose(file);
  }
};

TEST(WriteAnswer, NamesWhatWasLostAndWhy) {
  FullStream full;
  ASSERT_NE(full.file, nullptr);
  // Small enough to sit in the buffer: the flush is what fails.
  auto lost = writeAnswer(full.file, "abc\n", "the help");
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->what, "the help");
  EXPECT_EQ(lost->error, ENOSPC);
  // Larger than any buffer: the write itself fails.
  lost = writeAnswer(full.file, std::string(1 << 20, 'x'), "the completion script");
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->error, ENOSPC);

  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  EXPECT_FALSE(writeAnswer(null, std::string(1 << 20, 'x'), "the help").has_value());
  EXPECT_FALSE(finishOutput(null, "the result").has_value());
  std::fclose(null);
}

TEST(FinishOutput, FindsWhatIsLeftInTheBufferAndEarlierFailures) {
  {
    FullStream full;
    std::fputs("left in the buffer", full.file);
    auto lost = finishOutput(full.file, "the result");
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->what, "the result");
    EXPECT_EQ(lost->error, ENOSPC);
  }
  {
    // A write that failed before, whoever made it, and a flush with nothing
    // left to write: the stream's error mark tells.
    FullStream full;
    std::fputs("x", full.file);
    EXPECT_NE(std::fflush(full.file), 0);
    auto lost = finishOutput(full.file, "the result");
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->error, ENOSPC);
  }
  {
    // The reason is gone from errno: still an input/output error.
    FullStream full;
    std::fputs("x", full.file);
    EXPECT_NE(std::fflush(full.file), 0);
    errno = 0;
    auto lost = finishOutput(full.file, "the result");
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->error, EIO);
  }
}

}  // namespace
}  // namespace cli
