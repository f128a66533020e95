/*
 * Checks decoding of escapes and of whole forms, with malformed input refused in both.
 */
#include "text/percent.h"

#include <gtest/gtest.h>

namespace text {
namespace {

using Pairs = std::map<std::string, std::string>;

TEST(Percent, DecodesEscapesAndPlusOnlyWhereAFormHasIt) {
  // The explicit length of 6 keeps the final zero byte, which a plain literal would lose.
  EXPECT_EQ(percentDecode("a%2Fb+c%00", false), std::string("a/b+c\0", 6));
  EXPECT_EQ(percentDecode("a%2fb+c", true), "a/b c");
  for (const char* bad : {"%", "%4", "%zz", "a%g0"}) {
    EXPECT_EQ(percentDecode(bad, true), std::nullopt) << bad;
  }
}

TEST(Percent, ReadsFormsAsBrowsersSendThem) {
  EXPECT_EQ(decodeForm("name=alice&csrf=a-b_c"), (Pairs{{"name", "alice"}, {"csrf", "a-b_c"}}));
  EXPECT_EQ(decodeForm("&&name=x&&"), (Pairs{{"name", "x"}}));
  // A key without "=" gets an empty value, and "=x" gets an empty key.
  EXPECT_EQ(decodeForm("sort=hot&sort=top&flag&=x"),
            (Pairs{{"sort", "hot"}, {"flag", ""}, {"", "x"}}));
  EXPECT_EQ(decodeForm("name=%"), std::nullopt);
}

}  // namespace
}  // namespace text
