#include "text/quote.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Quote, EscapesForEveryKindOfCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c'd", "\"a\\\"b\\\\c'd\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\x00\\x01\\x1b\\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xc3", "\"\\xc3\""},                       // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},              // overlong form
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},     // encoded surrogate
      {"\xc2\x85\xc2\xa0", "\"\\u0085\\u00a0\""},  // C1 control, no-break space
      {"\xe2\x80\xae\xef\xbb\xbf", "\"\\u202e\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // private use, beyond the BMP
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},     // the replacement character itself
      {"\xe2\x80\xa8\xf3\xa0\x80\x81", "\"\\u2028\\U000e0001\""},  // line separator, tag
      {"\xf0\x9b\xb2\xa0", "\"\\U0001bca0\""},  // a format character beyond the BMP
      {"\xe2\x81\xa5", "\"\\u2065\""},          // unassigned among the format characters
      // Stray bytes between ASCII characters are escaped one by one and do
      // not swallow the characters that follow them.
      {"\xff|\xc3|\xe2\x80|\xc0\xaf|\xed\xa0\x80|",
       "\"\\xff|\\xc3|\\xe2\\x80|\\xc0\\xaf|\\xed\\xa0\\x80|\""},
      // A URL as error texts show it: one line whatever it holds.
      {"http://h/a b\r\nHost: x?q=\x1b\"", "\"http://h/a b\\r\\nHost: x?q=\\x1b\\\"\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << quoted;
}

TEST(Quote, SingleCharacterForm) {
  EXPECT_EQ(quoteChar("x"), "'x'");
  EXPECT_EQ(quoteChar("'"), "'\\''");
  EXPECT_EQ(quoteChar("\""), "'\"'");
  EXPECT_EQ(quoteChar("5rest"), "'5'");
  EXPECT_EQ(quoteChar("\n"), "'\\n'");
  EXPECT_EQ(quoteChar("\xe9"), "'\\xe9'");
  EXPECT_EQ(quoteChar("\xc3\xa9x"), "'\xc3\xa9'");
}

}  // namespace
}  // namespace text
