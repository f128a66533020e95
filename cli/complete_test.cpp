/*
 * Pins the exact bytes of the completion answer, the directive names and the variable names, with
 * no command tree needed.
 */
#include "cli/complete.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(AnswerText, CandidatesAreCutTrimmedAndFiltered) {
  Completion c;
  c.candidates = {"  a\tdesc  ", "b\tfirst line\nsecond line", "_activeHelp_ a tip", "", "c", "\t"};
  c.directive = kDirectiveNoFileComp;
  // The lone tab trims to nothing yet keeps its line, as the empty candidate does.
  EXPECT_EQ(answerText(c, {true, true}), "a\tdesc\nb\tfirst line\n_activeHelp_ a tip\n\nc\n\n:4\n");
  EXPECT_EQ(answerText(c, {false, false}), "a\nb\n\nc\n\n:4\n");
}

TEST(DirectiveNames, SetBitsInOrder) {
  EXPECT_EQ(directiveNames(0), "default");
  EXPECT_EQ(directiveNames(kDirectiveNoFileComp), "no-file-completion");
  // 63 is 1+2+4+8+16+32, so each named bit is set.
  EXPECT_EQ(directiveNames(63),
            "error, no-space, no-file-completion, file-extensions, directories-only, keep-order");
}

TEST(EnvVarName, FormedFromTheProgramName) {
  EXPECT_EQ(envVarName("klv", "ACTIVE_HELP"), "KLV_ACTIVE_HELP");
  EXPECT_EQ(envVarName("my-tool.2", "COMPLETION_DESCRIPTIONS"),
            "MY_TOOL_2_COMPLETION_DESCRIPTIONS");
}

}  // namespace
}  // namespace cli
