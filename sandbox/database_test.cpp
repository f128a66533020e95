#include "sandbox/database.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

using namespace std::string_literals;

TEST(Database, ContainsMatchesBytesWithAsciiLettersInEitherCase) {
  struct Case {
    std::string text, part;
    bool found;
  } cases[] = {
      {"Lean proofs", "PROOF", true},
      {"Lean proofs", "", true},
      {"", "", true},
      {"", "a", false},
      {"nul\0zzzz"s, "\0zz"s, true},
      {"nul\0zzzz"s, "\0"s, true},
      {"nul zzzz", "\0zz"s, false},
      {"zzzz", "\0"s, false},
      {"100% sure", "%", true},
      {"a_b", "a%b", false},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", true},    // bytes match themselves...
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t", false},  // ...and only ASCII folds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsIgnoringAsciiCase(c.text, c.part), c.found) << c.text << " / " << c.part;
  }
}

TEST(Database, SqlContainsReadsPastNul) {
  Database db;
  ASSERT_EQ(Database::open(":memory:", db), std::nullopt);
  ASSERT_TRUE(db.exec("CREATE TABLE t (s TEXT)"));
  for (std::string value : {"nul\0zzzz"s, "plain ZZZZ"s}) {
    ASSERT_TRUE(db.prepare("INSERT INTO t VALUES (?)").bind(1, value).run());
  }
  struct Case {
    std::string part;
    int64_t count;
  } cases[] = {{"\0zzzz"s, 1}, {"\0"s, 1}, {"zzzz", 2}, {"z\0"s, 0}, {"", 2}};
  for (const Case& c : cases) {
    auto count = db.prepare("SELECT COUNT(*) FROM t WHERE contains(s, ?)");
    ASSERT_TRUE(count.bind(1, c.part).step());
    EXPECT_EQ(count.integer(0), c.count);
  }
  auto null = db.prepare("SELECT contains(NULL, 'a') IS NULL");
  ASSERT_TRUE(null.step());
  EXPECT_EQ(null.integer(0), 1);
}

}  // namespace
}  // namespace sandbox
