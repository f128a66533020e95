#include "cli/find.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace cli {
namespace {

using testing::lastRun;
using testing::programTree;

// The command words of words in order, found as finding finds them: the first
// one, removed, then the first of what is left.
Args commandWords(const FlagTable& flags, Args words) {
  Args found;
  for (size_t first; (first = firstCommandWord(flags, words)) < words.size();) {
    found.push_back(words[first]);
    words = removeCommandWord(flags, words, words[first]);
  }
  return found;
}

TEST(CommandWords, ExtractionSkipsFlagsAndTheirValues) {
  FlagTable flags;
  flags.addBool("text", false, "");
  flags.addBool("help", false, "", 'h');
  flags.addInt("limit", 0, "");
  const std::pair<Args, Args> cases[] = {
      {{"thread", "list"}, {"thread", "list"}},
      {{"--text", "thread"}, {"thread"}},
      {{"--limit", "5", "thread"}, {"thread"}},
      {{"--unknown", "thread", "list"}, {"list"}},
      {{"--limit=5", "thread"}, {"thread"}},
      {{"-h", "thread"}, {"thread"}},
      {{"-x", "thread", "list"}, {"list"}},
      {{"-hx", "thread"}, {"thread"}},
      {{"-x=1", "thread"}, {"thread"}},
      {{"", "-", "thread"}, {"thread"}},
      {{"a", "--", "b"}, {"a"}},
      {{"--limit", "--", "b"}, {"b"}},
      {{"--limit"}, {}},
  };
  for (const auto& [words, expected] : cases) {
    EXPECT_EQ(commandWords(flags, words), expected) << words[0];
  }
  EXPECT_EQ(removeCommandWord(flags, {"--limit", "x", "-x", "x", "x", "x"}, "x"),
            (Args{"--limit", "x", "-x", "x", "x"}));
  EXPECT_EQ(removeCommandWord(flags, {"--", "x"}, "x"), (Args{"--", "x"}));
  EXPECT_EQ(removeCommandWord(flags, {"-x", "a", "--text", "a", "b"}, "a"),
            (Args{"-x", "a", "--text", "b"}));
}

TEST(FindCommand, WalksTheTreeWithoutRunningAnything) {
  auto root = programTree();
  struct Case {
    Args words;
    std::string path;
    Args rest;
  };
  const Case cases[] = {
      {{}, "klv", {}},
      {{"thread", "list", "--sort", "hot"}, "klv thread list", {"--sort", "hot"}},
      {{"--text", "thread", "list"}, "klv thread list", {"--text"}},
      {{"thread", "foo"}, "klv thread", {"foo"}},
      {{"thread", "--up", "vote", "5"}, "klv thread", {"--up", "vote", "5"}},
      {{"thread", "-h", "list"}, "klv thread", {"-h", "list"}},
      {{"thread", "vote", "1", "--up=false"}, "klv thread vote", {"1", "--up=false"}},
      {{"--help", "thread"}, "klv", {"--help", "thread"}},
      {{"thread", "view", "--", "-5"}, "klv thread view", {"--", "-5"}},
  };
  for (const auto& c : cases) {
    text::Result<Found> found = findCommand(*root, c.words);
    ASSERT_TRUE(found.ok()) << found;
    EXPECT_EQ(found->cmd->commandPath(), c.path);
    EXPECT_EQ(found->rest, c.rest);
  }
  text::Result<Found> unknown = findCommand(*root, {"-h", "thread", "list"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.failure().message, "unknown command \"list\" for \"klv\"");
  EXPECT_EQ(lastRun().count, 0);
}

}  // namespace
}  // namespace cli
