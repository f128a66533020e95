#include "cli/complete.h"

#include <gtest/gtest.h>

#include "cli/completion.h"

namespace cli {
namespace {

TEST(AnswerText, CandidatesAreCutTrimmedAndFiltered) {
  Completion c;
  c.candidates = {"  a\tdesc  ", "b\tfirst line\nsecond line", "_activeHelp_ a tip", "", "c", "\t"};
  c.directive = kDirectiveNoFileComp;
  EXPECT_EQ(answerText(c, {true, true}), "a\tdesc\nb\tfirst line\n_activeHelp_ a tip\n\nc\n\n:4\n");
  EXPECT_EQ(answerText(c, {false, false}), "a\nb\n\nc\n\n:4\n");
}

TEST(DirectiveNames, SetBitsInOrder) {
  EXPECT_EQ(directiveNames(0), "default");
  EXPECT_EQ(directiveNames(kDirectiveNoFileComp), "no-file-completion");
  EXPECT_EQ(directiveNames(63),
            "error, no-space, no-file-completion, file-extensions, directories-only, keep-order");
}

TEST(EnvVarName, FormedFromTheProgramName) {
  EXPECT_EQ(envVarName("klv", "ACTIVE_HELP"), "KLV_ACTIVE_HELP");
  EXPECT_EQ(envVarName("my-tool.2", "COMPLETION_DESCRIPTIONS"),
            "MY_TOOL_2_COMPLETION_DESCRIPTIONS");
}

TEST(CompletionScript, ProgramNameAndIdentifiersAreFilledIn) {
  std::string fish = completionScript(Shell::Fish, "my-tool:x", false);
  EXPECT_NE(fish.find("complete -c my-tool:x -e\n"), std::string::npos);
  EXPECT_NE(fish.find("function __my_tool_x_ask\n"), std::string::npos);
  EXPECT_NE(fish.find("set -lx MY_TOOL_X_ACTIVE_HELP 0"), std::string::npos);
  EXPECT_NE(fish.find("__completeNoDesc "), std::string::npos);

  std::string ps = completionScript(Shell::PowerShell, "my.tool", true);
  EXPECT_NE(ps.find("${__my_toolCompleterBlock}"), std::string::npos);
  EXPECT_NE(ps.find("-CommandName 'my.tool'"), std::string::npos);

  // A name longer than the 36-column field is not cut.
  std::string longName(40, 'k');
  EXPECT_EQ(completionScript(Shell::Bash, longName, true)
                .rfind("# bash completion for " + longName + " -*- shell-script -*-\n", 0),
            0u);
}

}  // namespace
}  // namespace cli
