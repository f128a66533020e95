/*
 * Runs quote over a table of inputs that covers plain text, C escapes, control bytes, multi-byte
 * characters, unprintable code points and broken UTF-8.
 */
#include "client/quote.h"

#include <gtest/gtest.h>

namespace client {
namespace {

TEST(Quote, EscapesWhatCannotBePrintedAndKeepsTheRest) {
  struct Case {
    // Strings rather than char pointers, because one input starts with a null byte and needs its
    // explicit length of 3.
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"http://h/a b", R"("http://h/a b")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85|\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u0085|\u00a0|\u2028|\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xff|\xc3|\xc0\xaf|\xed\xa0\x80", R"("\xff|\xc3|\xc0\xaf|\xed\xa0\x80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace client
