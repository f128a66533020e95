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
  text::Result<void> lost = writeAnswer(full.file, "abc\n", "the help");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(
      lost.failure(),
      (text::Failure{"cannot write the help to standard output: No space left on device", ENOSPC}));
  // Larger than any buffer: the write itself fails.
  lost = writeAnswer(full.file, std::string(1 << 20, 'x'), "the completion script");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.failure().message,
            "cannot write the completion script to standard output: No space left on device");
  EXPECT_EQ(lost.failure().error, ENOSPC);

  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  EXPECT_TRUE(writeAnswer(null, std::string(1 << 20, 'x'), "the help").ok());
  EXPECT_TRUE(finishOutput(null, "the result").ok());
  std::fclose(null);
}

TEST(FinishOutput, FindsWhatIsLeftInTheBufferAndEarlierFailures) {
  {
    FullStream full;
    std::fputs("left in the buffer", full.file);
    text::Result<void> lost = finishOutput(full.file, "the result");
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.failure().message,
              "cannot write the result to standard output: No space left on device");
    EXPECT_EQ(lost.failure().error, ENOSPC);
  }
  {
    // A write that failed before, whoever made it, and a flush with nothing
    // left to write: the stream's error mark tells.
    FullStream full;
    std::fputs("x", full.file);
    EXPECT_NE(std::fflush(full.file), 0);
    text::Result<void> lost = finishOutput(full.file, "the result");
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.failure().error, ENOSPC);
  }
  {
    // The reason is gone from errno: still an input/output error.
    FullStream full;
    std::fputs("x", full.file);
    EXPECT_NE(std::fflush(full.file), 0);
    errno = 0;
    text::Result<void> lost = finishOutput(full.file, "the result");
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.failure().error, EIO);
    EXPECT_EQ(lost.failure().message,
              "cannot write the result to standard output: Input/output error");
  }
}

}  // namespace
}  // namespace cli
