/*
 * Pins the roff markup byte for byte, from the escaping of one line up to the sections of a small
 * command tree. The inputs are literals, tables and commands built in each test, without running a
 * command line.
 */
#include "cli/man_page.h"

#include <gtest/gtest.h>

#include <memory>

#include "cli/test_tree.h"

namespace cli {
namespace {

// The last character of the "caf" case lies above U+FFFF and needs five digits, where the others
// are filled up to four.
TEST(ManEscape, MakesEveryLineSafeForRoff) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"--limit", "\\-\\-limit"},
      {"C:\\dir", "C:\\edir"},
      {".starts with a dot", "\\&.starts with a dot"},
      {"'quoted", "\\&'quoted"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", "caf\\[u00E9] \\[u2014] \\[u1F600]"},
      {"\xff", "\\[uFFFD]"},  // not UTF-8: the replacement character
      {"", ""},
  };
  for (const auto& [line, escaped] : cases) EXPECT_EQ(manEscape(line), escaped) << line;
}

// What the completion commands' help texts use: paragraphs, "####"
// headings and tab-indented commands.
TEST(ManProse, ParagraphsHeadingsAndLiteralBlocks) {
  // Empty lines around the heading and the block add no markup of their own. The double blank in
  // "Last  words." survives because lines are trimmed only at their ends.
  EXPECT_EQ(manProse("First line\nsecond line.\n\n#### Linux:\n\n\tklv -x > file\n"
                     "\tsecond\n\nLast  words."),
            ".PP\nFirst line\nsecond line.\n"
            ".PP\n.B Linux:\n"
            ".PP\n.RS 4\n.nf\nklv \\-x > file\nsecond\n.fi\n.RE\n"
            ".PP\nLast  words.\n");
  // A block indented by blanks keeps what is indented further; a paragraph
  // line ends the block at once.
  EXPECT_EQ(manProse("  a\n    b\nc"), ".PP\n.RS 4\n.nf\na\n  b\n.fi\n.RE\n.PP\nc\n");
  EXPECT_EQ(manProse(""), "");
}

TEST(ManFlagEntries, NameTypeWordUsageAndDefault) {
  FlagTable flags;
  flags.addInt("limit", 20, "Limit");
  flags.addBool("up", false, "Upvote");
  flags.addString("sort", "new", "Sort: new, hot");
  flags.addStringList("tag", {}, "Tags");
  // This flag is in the table but not in the expected text: the mark set here makes manFlagEntries
  // skip it.
  flags.addBool("help", false, "help for it", 'h').setAddedByLayer();
  EXPECT_EQ(manFlagEntries(flags),
            ".TP\n\\fB\\-\\-limit\\fR \\fIint\\fR\nLimit (default 20)\n"
            ".TP\n\\fB\\-\\-sort\\fR \\fIstring\\fR\nSort: new, hot (default \"new\")\n"
            ".TP\n\\fB\\-\\-tag\\fR \\fIstrings\\fR\nTags\n"
            ".TP\n\\fB\\-\\-up\\fR\nUpvote\n");
}

// Children are added out of name order on purpose: "view" before "add" and "zed" before "group".
// The persistent flag gets no entry in any section, as only own flags are listed, but it is why
// "add" and "zed" show "[flags]".
TEST(ManCommandSections, EveryListedCommandDepthFirstInNameOrder) {
  Cmd root("tool", "A tool");
  root.persistentFlags().addBool("global", false, "Everywhere");
  auto group = std::make_unique<Cmd>("group", "A group");
  auto view = std::make_unique<Cmd>("view <id>", "View one");
  view->setAction(testing::record);
  view->flags().addInt("depth", 0, "Depth");
  group->add(std::move(view));
  group->add(std::make_unique<Cmd>("add", "Add one")).setAction(testing::record);
  root.add(std::make_unique<Cmd>("zed", "Last")).setAction(testing::record);
  root.add(std::move(group));
  root.add(std::make_unique<Cmd>("hidden", "Never shown")).setHidden().setAction(testing::record);
  EXPECT_EQ(manCommandSections(root),
            ".SS \"tool group\"\n.PP\nA group\n.PP\nCommands: \\fBadd\\fR, \\fBview\\fR.\n"
            ".SS \"tool group add\"\n.PP\nAdd one\n.PP\n\\fBtool\\fR \\fBgroup\\fR \\fBadd\\fR "
            "[\\fIflags\\fR]\n"
            ".SS \"tool group view\"\n.PP\nView one\n.PP\n\\fBtool\\fR \\fBgroup\\fR \\fBview\\fR "
            "<\\fIid\\fR> [\\fIflags\\fR]\n"
            ".TP\n\\fB\\-\\-depth\\fR \\fIint\\fR\nDepth\n"
            ".SS \"tool zed\"\n.PP\nLast\n.PP\n\\fBtool\\fR \\fBzed\\fR [\\fIflags\\fR]\n");
}

}  // namespace
}  // namespace cli
