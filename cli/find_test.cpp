/*
 * Checks which words count as command words, and which one removal takes out, against a table of
 * two boolean flags and one integer flag.
 */
#include "cli/find.h"

#include <gtest/gtest.h>

#include "cli/test_tree.h"

namespace cli {
namespace {

// The command words of words in order, found as finding finds them: the first
// one, removed, then the first of what is left.
Args commandWords(const FlagTable& flags, Args words) {
  Args found;
  // Each pass removes one word, so the loop ends once no command word is left.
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
  // The boolean flags leave the next word alone, while limit and unknown names claim it. In
  // "--limit -- b" the "--" is the value of limit, so "b" still counts.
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
  // Index 1 is the value of --limit and index 3 that of the unknown -x, so the "x" at index 4
  // goes.
  EXPECT_EQ(removeCommandWord(flags, {"--limit", "x", "-x", "x", "x", "x"}, "x"),
            (Args{"--limit", "x", "-x", "x", "x"}));
  EXPECT_EQ(removeCommandWord(flags, {"--", "x"}, "x"), (Args{"--", "x"}));
  EXPECT_EQ(removeCommandWord(flags, {"-x", "a", "--text", "a", "b"}, "a"),
            (Args{"-x", "a", "--text", "b"}));
}

}  // namespace
}  // namespace cli
