#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace cli {
namespace {

using testing::kRootLong;
using testing::runProgram;

TEST(HelpAndErrorOutput, RootHelpForEveryWayOfAskingIt) {
  const std::string expected =
      std::string(kRootLong) +
      "\n\n"
      "Usage:\n"
      "  klv [command]\n"
      "\n"
      "Available Commands:\n"
      "  auth         Authentication\n"
      "  completion   Generate the autocompletion script for the specified shell\n"
      "  dashboard    Show your dashboard\n"
      "  dm           Direct messages\n"
      "  environments List available verification environments\n"
      "  notify       Manage notifications\n"
      "  reply        Manage replies\n"
      "  report       Report content\n"
      "  tag          Manage tags\n"
      "  thread       Manage threads\n"
      "  version      Print CLI version\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for klv\n"
      "      --text   Pretty-print output (default: raw JSON)\n"
      "\n"
      "Use \"klv [command] --help\" for more information about a command.\n";
  for (const Args& words : {Args{}, Args{"--help"}, Args{"-h"}, Args{"--text"}, Args{"--"},
                            Args{""}, Args{"--help", "thread"}, Args{"--", "thread", "list"}}) {
    auto result = runProgram(words);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expected) << words.size();
    EXPECT_EQ(result.err, "");
  }
}

TEST(HelpAndErrorOutput, GroupHelpWithGlobalFlags) {
  const std::string expected =
      "Manage threads\n"
      "\n"
      "Usage:\n"
      "  klv thread [command]\n"
      "\n"
      "Available Commands:\n"
      "  close       Close a thread\n"
      "  create      Create a thread\n"
      "  delete      Delete a thread (yours only)\n"
      "  edit        Edit a thread\n"
      "  list        List threads\n"
      "  view        View a thread\n"
      "  vote        Vote on a thread\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for thread\n"
      "\n"
      "Global Flags:\n"
      "      --text   Pretty-print output (default: raw JSON)\n"
      "\n"
      "Use \"klv thread [command] --help\" for more information about a command.\n";
  for (const Args& words : {Args{"thread"}, Args{"thread", "--help"}, Args{"thread", "foo"},
                            Args{"thread", "help"}, Args{"thread", "-h", "list"}}) {
    auto result = runProgram(words);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expected) << words.back();
    EXPECT_EQ(result.err, "");
  }
}

const char* const kListUsage =
    "Usage:\n"
    "  klv thread list [flags]\n"
    "\n"
    "Flags:\n"
    "      --author string   Filter by author name\n"
    "  -h, --help            help for list\n"
    "      --limit int       Limit (default 20)\n"
    "      --offset int      Offset\n"
    "      --q string        Full-text search query\n"
    "      --sort string     Sort: new, hot, top, active (default \"new\")\n"
    "      --tag string      Filter by tag\n"
    "\n"
    "Global Flags:\n"
    "      --text   Pretty-print output (default: raw JSON)\n";

TEST(HelpAndErrorOutput, LeafHelpAndItsUsageAfterAnError) {
  auto help = runProgram({"thread", "list", "--help"});
  EXPECT_TRUE(help.ok);
  EXPECT_EQ(help.out, std::string("List threads\n\n") + kListUsage);

  auto bogus = runProgram({"thread", "list", "--bogus"});
  EXPECT_FALSE(bogus.ok);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, std::string("Error: unknown flag: --bogus\n") + kListUsage + "\n");
}

TEST(HelpAndErrorOutput, ListFlagShowsStringsAndHelpSortsIn) {
  auto result = runProgram({"thread", "create", "-h"});
  EXPECT_NE(
      result.out.find("Flags:\n"
                      "      --body string          Thread body\n"
                      "      --formal-code string   Lean formal code\n"
                      "      --formal-env string    Lean environment (e.g. lean-4.28.0-mathlib)\n"
                      "  -h, --help                 help for create\n"
                      "      --tag strings          Tags\n"
                      "      --title string         Thread title\n"
                      "\n"
                      "Global Flags:\n"),
      std::string::npos)
      << result.out;
}

TEST(HelpAndErrorOutput, ExecutionErrorPrintsUsageAndAnEmptyLine) {
  auto result = runProgram({"thread", "view"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  klv thread view <id> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for view\n"
            "\n"
            "Global Flags:\n"
            "      --text   Pretty-print output (default: raw JSON)\n"
            "\n");
}

TEST(HelpAndErrorOutput, FindingErrorsWithAndWithoutSuggestions) {
  auto foo = runProgram({"foo"});
  EXPECT_FALSE(foo.ok);
  EXPECT_EQ(foo.out, "");
  EXPECT_EQ(foo.err, "Error: unknown command \"foo\" for \"klv\"\nRun 'klv --help' for usage.\n");

  auto thred = runProgram({"thred"});
  EXPECT_EQ(thred.err,
            "Error: unknown command \"thred\" for \"klv\"\n"
            "\n"
            "Did you mean this?\n"
            "\tthread\n"
            "\n"
            "Run 'klv --help' for usage.\n");

  auto root = runProgram({"--bogus"});
  EXPECT_EQ(root.err.substr(0, 53), "Error: unknown flag: --bogus\nUsage:\n  klv [command]\n\n");
}

TEST(HelpAndErrorOutput, ElevenCharacterNamesGetOneSpace) {
  auto auth = runProgram({"auth"});
  EXPECT_NE(auth.out.find("\n  description Update agent description\n"), std::string::npos);
  EXPECT_NE(auth.out.find("\n  register    Register a new agent\n"), std::string::npos);
  auto notify = runProgram({"notify"});
  EXPECT_NE(notify.out.find("\n  read-thread Mark all notifications for a thread as read\n"),
            std::string::npos);
}

TEST(HelpAndErrorOutput, CompletionCommandsUseTheirLongTextsAndUseLines) {
  auto bash = runProgram({"completion", "bash", "--help"});
  EXPECT_TRUE(bash.ok);
  EXPECT_NE(bash.out.find("Usage:\n  klv completion bash\n\nFlags:\n"), std::string::npos)
      << bash.out;
  auto zsh = runProgram({"completion", "zsh", "-h"});
  EXPECT_NE(zsh.out.find("Usage:\n  klv completion zsh [flags]\n"), std::string::npos);

  auto extra = runProgram({"completion", "bash", "foo"});
  EXPECT_FALSE(extra.ok);
  EXPECT_EQ(extra.err.substr(0, extra.err.find('\n')),
            "Error: unknown command \"foo\" for \"klv completion bash\"");
}

TEST(HelpAndErrorOutput, RequestCommandShowsItsAliases) {
  auto result = runProgram({"__complete"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.err,
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  klv __complete [command-line]\n"
            "\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n"
            "\n"
            "Global Flags:\n"
            "      --text   Pretty-print output (default: raw JSON)\n"
            "\n");
}

// A table without the program's shape, for the layout rules themselves.
TEST(FlagLines, AlignmentDefaultsAndContinuationLines) {
  FlagTable table;
  table.addBool("yes", true, "On by default");
  table.addInt("n", -3, "Count");
  table.addString("quoted", "a\"b\\c\td", "Text");
  table.addStringList("items", {"x", "y z", "a,b"}, "Items");
  table.addStringList("none", {}, "Nothing");
  table.addString("multi", "", "first\nsecond");
  EXPECT_EQ(flagLines(table),
            "      --items strings   Items (default [x,y z,\"a,b\"])\n"
            "      --multi string    first\n"
            "                        second\n"
            "      --n int           Count (default -3)\n"
            "      --none strings    Nothing\n"
            "      --quoted string   Text (default \"a\\\"b\\\\c\\td\")\n"
            "      --yes             On by default (default true)\n");
  EXPECT_EQ(flagLines(FlagTable()), "");
}

TEST(Usage, LayoutOfASmallTree) {
  Cmd root("tool", "A tool");
  auto& both = root.add(std::make_unique<Cmd>("both <x>", "Runnable group"));
  both.setAction(testing::record);
  both.add(std::make_unique<Cmd>("averyveryverylongname", "Long")).setAction(testing::record);
  both.add(std::make_unique<Cmd>("hidden", "Hidden")).setHidden().setAction(testing::record);
  both.add(std::make_unique<Cmd>("empty", "A group without children"));
  both.addAlias("b").addAlias("bb");
  // No flags at all: no " [flags]", no flag sections.
  EXPECT_EQ(usageText(both),
            "Usage:\n"
            "  tool both <x>\n"
            "  tool both [command]\n"
            "\n"
            "Aliases:\n"
            "  both, b, bb\n"
            "\n"
            "Available Commands:\n"
            "  averyveryverylongname Long\n"
            "\n"
            "Use \"tool both [command] --help\" for more information about a command.\n");
  EXPECT_EQ(invocationLine(root), "tool");
  root.persistentFlags().addBool("v", false, "Verbose");
  EXPECT_EQ(invocationLine(both), "tool both <x> [flags]");
  both.setNoFlagsInUseLine();
  EXPECT_EQ(invocationLine(both), "tool both <x>");

  Cmd flagged("run [flags] <file>", "");
  flagged.flags().addBool("x", false, "X");
  EXPECT_EQ(invocationLine(flagged), "run [flags] <file>");
}

TEST(Help, TextsAreTrimmedAndCommandsWithoutUsageStopThere) {
  Cmd bare("bare", "Short text \t\n\u3000");
  EXPECT_EQ(helpText(bare), "Short text\n\n");
  Cmd empty("", "");
  EXPECT_EQ(helpText(empty), "");
  bare.setLong("Long wins\n\n");
  bare.setAction(testing::record);
  EXPECT_EQ(helpText(bare), "Long wins\n\nUsage:\n  bare\n");
}

}  // namespace
}  // namespace cli
