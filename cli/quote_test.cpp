/*
 * Pins down, byte for byte, how text is quoted and how trailing space is cut. Inputs are paired
 * with exact results, covering ASCII, multi-byte UTF-8 and malformed bytes.
 */
#include "cli/quote.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Quote, EscapesForEveryKindOfCharacter) {
  // The row with a NUL passes its length, since a plain literal would end at that byte.
  // Undecodable bytes get one \x escape each, so the overlong form gives two.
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
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << quoted;
}

TEST(Quote, SingleCharacterForm) {
  EXPECT_EQ(quoteChar("x"), "'x'");
  EXPECT_EQ(quoteChar("'"), "'\\''");
  EXPECT_EQ(quoteChar("\""), "'\"'");
  // Just the first character is quoted and the rest dropped: the last case below keeps both bytes
  // of é and loses the x.
  EXPECT_EQ(quoteChar("5rest"), "'5'");
  EXPECT_EQ(quoteChar("\n"), "'\\n'");
  EXPECT_EQ(quoteChar("\xe9"), "'\\xe9'");
  EXPECT_EQ(quoteChar("\xc3\xa9x"), "'\xc3\xa9'");
}

TEST(Quote, TrimRightSpaceStopsAtTheLastNonSpace) {
  EXPECT_EQ(trimRightSpace("a b \t\n\v\f\r"), "a b");
  // U+00A0 and U+3000 go as whole characters, two and three bytes long.
  EXPECT_EQ(trimRightSpace("x\xc2\xa0\xe3\x80\x80"), "x");
  EXPECT_EQ(trimRightSpace("x\xa0"), "x\xa0");  // a stray byte is no space
  EXPECT_EQ(trimRightSpace(" \n"), "");
}

}  // namespace
}  // namespace cli
