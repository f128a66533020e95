/*
 * Compares the rendered help, usage and error texts with exact strings. The tests that call
 * runTool send a whole command line through a made-up tool and look at both streams and the
 * success flag; the others build small Cmd trees or flag tables and call the text functions
 * directly. kRootHelp, kGlobalFlags and kListUsage are shared between tests, so a change of layout
 * shows up in several of them at once.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace cli {
namespace {

using testing::runTool;

// The help and errors of the made-up tool's tree, byte for byte. The
// program's own texts are pinned once, in the end-to-end help tests.
const char* const kRootHelp =
    "A made-up tool\n"
    "\n"
    "Usage:\n"
    "  tool [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  item        Manage items\n"
    "  run         Run it\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for tool\n"
    "      --verbose   Say more\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";

// Each of these command lines stays at the root. A word after --help selects no command, words
// after "--" are not taken as command names, and an empty word counts as no command rather than an
// unknown one.
TEST(HelpAndErrorOutput, RootHelpForEveryWayOfAskingIt) {
  for (const Args& words : {Args{}, Args{"--help"}, Args{"-h"}, Args{"--verbose"}, Args{"--"},
                            Args{""}, Args{"--help", "item"}, Args{"--", "item", "list"}}) {
    auto result = runTool(words);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, kRootHelp) << ::testing::PrintToString(words);
    EXPECT_EQ(result.err, "");
  }
}

// The root lists --verbose under "Flags:", since it is the root's own; the commands below inherit
// it and show it in this separate section.
const char* const kGlobalFlags =
    "Global Flags:\n"
    "      --verbose   Say more\n";

// An unknown word after a group, as in "item foo", prints the group's help and succeeds. The same
// word at the root is an error, which FindingErrorsWithAndWithoutSuggestions checks.
TEST(HelpAndErrorOutput, GroupHelpWithGlobalFlags) {
  const std::string expected =
      "Manage items\n"
      "\n"
      "Usage:\n"
      "  tool item [command]\n"
      "\n"
      "Available Commands:\n"
      "  add         Add an item\n"
      "  list        List items\n"
      "  view        View an item\n"
      "  vote        Vote on an item\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for item\n"
      "\n" +
      std::string(kGlobalFlags) +
      "\n"
      "Use \"tool item [command] --help\" for more information about a command.\n";
  for (const Args& words : {Args{"item"}, Args{"item", "--help"}, Args{"item", "foo"},
                            Args{"item", "help"}, Args{"item", "-h", "list"}}) {
    auto result = runTool(words);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, expected) << words.back();
    EXPECT_EQ(result.err, "");
  }
}

// The widest left part is "      --sort string" with 19 characters, so every usage text here
// starts after 22 columns; "--limit int" is two shorter and gets five spaces instead of three.
const std::string kListUsage =
    "Usage:\n"
    "  tool item list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for list\n"
    "      --limit int     Limit (default 20)\n"
    "      --sort string   Sort order (default \"new\")\n"
    "      --tag string    Filter by tag\n"
    "\n" +
    std::string(kGlobalFlags);

TEST(HelpAndErrorOutput, LeafHelpAndItsUsageAfterAnError) {
  auto help = runTool({"item", "list", "--help"});
  EXPECT_TRUE(help.ok);
  EXPECT_EQ(help.out, "List items\n\n" + kListUsage);

  // A failed command line leaves standard output empty. The report holds the usage without the
  // short text "List items", and the last "\n" is the empty line that failureText adds after a
  // usage.
  auto bogus = runTool({"item", "list", "--bogus"});
  EXPECT_FALSE(bogus.ok);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "Error: unknown flag: --bogus\n" + kListUsage + "\n");
}

// A flag that takes a list shows "strings" where a single string shows "string". The help flag has
// no fixed place: it comes first here because "help" sorts before "name" and "tag".
TEST(HelpAndErrorOutput, ListFlagShowsStringsAndHelpSortsIn) {
  auto result = runTool({"item", "add", "-h"});
  EXPECT_EQ(result.out,
            "Add an item\n"
            "\n"
            "Usage:\n"
            "  tool item add [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for add\n"
            "      --name string   Item name\n"
            "      --tag strings   Tags\n"
            "\n" +
                std::string(kGlobalFlags));
}

// The command was found and only its argument count is wrong, so the whole usage follows the error
// and not the one-line hint to run --help.
TEST(HelpAndErrorOutput, ExecutionErrorPrintsUsageAndAnEmptyLine) {
  auto result = runTool({"item", "view"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  tool item view <id> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for view\n"
            "\n" +
                std::string(kGlobalFlags) + "\n");
}

TEST(HelpAndErrorOutput, FindingErrorsWithAndWithoutSuggestions) {
  auto foo = runTool({"foo"});
  EXPECT_FALSE(foo.ok);
  EXPECT_EQ(foo.out, "");
  EXPECT_EQ(foo.err, "Error: unknown command \"foo\" for \"tool\"\nRun 'tool --help' for usage.\n");

  // The suggestion is part of the message, which itself ends with a line feed; the one that
  // failureText appends then makes the empty line before the hint.
  auto itme = runTool({"itme"});
  EXPECT_EQ(itme.err,
            "Error: unknown command \"itme\" for \"tool\"\n"
            "\n"
            "Did you mean this?\n"
            "\titem\n"
            "\n"
            "Run 'tool --help' for usage.\n");

  // At the root the usage is the help without its text.
  auto root = runTool({"--bogus"});
  // The expected text is cut out of kRootHelp from "Usage:" on, which drops "A made-up tool" and
  // the empty line after it. An unknown flag is reported with the full usage even at the root,
  // unlike an unknown command.
  EXPECT_EQ(root.err, "Error: unknown flag: --bogus\n" +
                          std::string(kRootHelp).substr(std::string(kRootHelp).find("Usage:")) +
                          "\n");
}

// The names' column is 11 wide, or as wide as the widest name.
TEST(HelpAndErrorOutput, ElevenCharacterNamesGetOneSpace) {
  // "elevenchars" fills the minimum width of 11 exactly and keeps one space; "short" gets 11 - 5 +
  // 1 = 7.
  Cmd group("group", "");
  group.add(std::make_unique<Cmd>("elevenchars", "Eleven")).setAction(testing::record);
  group.add(std::make_unique<Cmd>("short", "Short")).setAction(testing::record);
  EXPECT_NE(usageText(group).find("\n  elevenchars Eleven\n  short       Short\n"),
            std::string::npos)
      << usageText(group);
  // A twelve-character name widens the column for all rows, so "short" now gets eight spaces. The
  // width is worked out again from the children at each call.
  group.add(std::make_unique<Cmd>("twelve-chars", "Twelve")).setAction(testing::record);
  EXPECT_NE(usageText(group).find("\n  elevenchars  Eleven\n  short        Short\n"
                                  "  twelve-chars Twelve\n"),
            std::string::npos)
      << usageText(group);
}

// The bash line has no "[flags]" although a "Flags:" section follows it, so the command has
// switched the marker off; the zsh line keeps it.
TEST(HelpAndErrorOutput, CompletionCommandsUseTheirLongTextsAndUseLines) {
  auto bash = runTool({"completion", "bash", "--help"});
  EXPECT_TRUE(bash.ok);
  EXPECT_NE(bash.out.find("Usage:\n  tool completion bash\n\nFlags:\n"), std::string::npos)
      << bash.out;
  auto zsh = runTool({"completion", "zsh", "-h"});
  EXPECT_NE(zsh.out.find("Usage:\n  tool completion zsh [flags]\n"), std::string::npos);

  // The usage follows the error here too, so only the text up to the first line feed is compared.
  auto extra = runTool({"completion", "bash", "foo"});
  EXPECT_FALSE(extra.ok);
  EXPECT_EQ(extra.err.substr(0, extra.err.find('\n')),
            "Error: unknown command \"foo\" for \"tool completion bash\"");
}

// The command is absent from the root's list in kRootHelp, yet it prints a full usage when it
// fails. The aliases line starts with the command's own name.
TEST(HelpAndErrorOutput, RequestCommandShowsItsAliases) {
  auto result = runTool({"__complete"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.err,
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  tool __complete [command-line]\n"
            "\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n"
            "\n" +
                std::string(kGlobalFlags) + "\n");
}

// A table without the program's shape, for the layout rules themselves.
TEST(FlagLines, AlignmentDefaultsAndContinuationLines) {
  // The flags are added out of order and come out sorted by name. The widest left parts ("--items
  // strings" and "--quoted string") are 21 characters, so the second line of "multi" is indented
  // by 21 + 3 = 24 spaces.
  FlagTable table;
  // For a boolean only "false" or an empty text is left unshown, so a default of true is printed.
  table.addBool("yes", true, "On by default");
  table.addInt("n", -3, "Count");
  table.addString("quoted", "a\"b\\c\td", "Text");
  // Within the brackets only "a,b" is quoted, because its comma would otherwise read as a
  // separator; the blank in "y z" needs no quotes.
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

// Two children are missing from the expected list for different reasons: "hidden" is marked so,
// and "empty" has neither an action nor children. The 21-character name sets the column's width
// and keeps one space.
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
  // A persistent flag of the root applies to its children as well, so "[flags]" appears for a
  // command that defines no flag of its own.
  root.persistentFlags().addBool("v", false, "Verbose");
  EXPECT_EQ(invocationLine(both), "tool both <x> [flags]");
  both.setNoFlagsInUseLine();
  EXPECT_EQ(invocationLine(both), "tool both <x>");

  Cmd flagged("run [flags] <file>", "");
  flagged.flags().addBool("x", false, "X");
  EXPECT_EQ(invocationLine(flagged), "run [flags] <file>");
}

// Trimming covers the wide space U+3000 as well as ASCII blanks. A command with neither action nor
// children ends after its text and the empty line, and one without any text gives an empty string.
TEST(Help, TextsAreTrimmedAndCommandsWithoutUsageStopThere) {
  Cmd bare("bare", "Short text \t\n\u3000");
  EXPECT_EQ(helpText(bare), "Short text\n\n");
  Cmd empty("", "");
  EXPECT_EQ(helpText(empty), "");
  // The long text replaces the short one instead of following it, and its own trailing line feeds
  // do not add to the two that helpText appends.
  bare.setLong("Long wins\n\n");
  bare.setAction(testing::record);
  EXPECT_EQ(helpText(bare), "Long wins\n\nUsage:\n  bare\n");
}

}  // namespace
}  // namespace cli
