/*
 * Generates whole scripts with completionScript and searches them for the places where the
 * program's name, or an identifier made from it, has to appear; no shell is run.
 */
#include "cli/completion_script.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(CompletionScript, ProgramNameAndIdentifiersAreFilledIn) {
  std::string fish = completionScript(Shell::Fish, "my-tool:x", false);
  EXPECT_NE(fish.find("complete -c my-tool:x -e\n"), std::string::npos);
  // In identifiers "-" and ":" become "_", so my-tool:x gives my_tool_x, in capitals for the
  // variable.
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
