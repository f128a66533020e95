#include "cli/suggest.h"

#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/test_tree.h"

namespace cli {
namespace {

using Names = std::vector<std::string>;

TEST(LowerCase, UnicodeWhereItChangesTheBytes) {
  EXPECT_EQ(lowerCase("THREAD"), "thread");
  EXPECT_EQ(lowerCase("\xc3\x89T\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // ÉTé
  EXPECT_EQ(lowerCase("\xe2\x84\xaa"), "k");                       // Kelvin sign
  EXPECT_EQ(lowerCase("\xc4\xb0"), "i");                           // dotted capital I
  EXPECT_EQ(lowerCase("A\xff"), "a\xff");
}

// The program's own suggestions are checked on its tree in its own tests.
TEST(SuggestCommands, RegistrationOrderDistanceAndPrefix) {
  Cmd root("tool", "");
  for (const char* name : {"zeta", "alpha", "beta", "alpine", "ALPHABET"}) {
    root.add(std::make_unique<Cmd>(name, "")).setAction(testing::record);
  }
  EXPECT_EQ(suggestCommands(root, "alp"), (Names{"alpha", "alpine", "ALPHABET"}));  // prefixes
  EXPECT_EQ(suggestCommands(root, "zta"), (Names{"zeta", "beta"}));  // distances 1 and 2
  // Lower-cased first, then in registration order: "zeta" is 1 from "beta".
  EXPECT_EQ(suggestCommands(root, "Beta"), (Names{"zeta", "beta"}));
  EXPECT_EQ(suggestCommands(root, "gamma"), Names{});
}

TEST(SuggestCommands, HiddenAndEmptyGroupsAreNeverSuggested) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("secret", "")).setHidden().setAction(testing::record);
  root.add(std::make_unique<Cmd>("shelf", ""));  // no action, no children
  root.add(std::make_unique<Cmd>("set", "")).setAction(testing::record);
  EXPECT_EQ(suggestCommands(root, "se"), Names{"set"});
  EXPECT_EQ(suggestionBlock({}), "");
  EXPECT_EQ(suggestionBlock({"a", "b"}), "\n\nDid you mean this?\n\ta\n\tb\n");
}

}  // namespace
}  // namespace cli
