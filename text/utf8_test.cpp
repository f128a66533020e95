#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

TEST(Utf8, DecodesValidSequencesAtTheirBoundaries) {
  const std::pair<std::string, char32_t> cases[] = {
      {"\x7f", 0x7f},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7ff},
      {"\xe0\xa0\x80", 0x800},
      {"\xed\x9f\xbf", 0xd7ff},  // just below the surrogates
      {"\xee\x80\x80", 0xe000},  // just above them
      {"\xef\xbf\xbf", 0xffff},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10ffff},
  };
  for (const auto& [bytes, cp] : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    const Utf8Char c = decodeUtf8(bytes + "rest");
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.codePoint, cp);
    EXPECT_EQ(c.length, bytes.size());
  }
}

TEST(Utf8, RefusesWhatIsNotOneSequenceAndSpendsOneByteOnIt) {
  const std::string cases[] = {
      "\x80",              // a continuation byte on its own
      "\xc0\xaf",          // overlong
      "\xc1\xbf",          // overlong
      "\xe0\x9f\xbf",      // overlong
      "\xf0\x8f\xbf\xbf",  // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xed\xbf\xbf",      // a surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xf5\x80\x80\x80",  // a byte UTF-8 never uses
      "\xff",
      "\xc3",          // cut short
      "\xe2\x80",      // cut short
      "\xe2\x28\xa1",  // a missing continuation byte
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const Utf8Char c = decodeUtf8(bytes);
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.length, 1u);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(utf8Length(p, p + bytes.size()), 0u);
  }
  EXPECT_EQ(decodeUtf8("").length, 0u);
}

// Every code point encodes to the bytes that decode back to it, and the
// length the JSON reader asks for is the length of that encoding.
TEST(Utf8, EveryCodePointMakesTheRoundTrip) {
  for (char32_t cp = 0; cp <= 0x10ffff; ++cp) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    std::string bytes;
    appendUtf8(bytes, cp);
    const Utf8Char c = decodeUtf8(bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!c.valid || c.codePoint != cp || c.length != bytes.size() ||
        utf8Length(p, p + bytes.size()) != bytes.size()) {
      FAIL() << "code point " << static_cast<uint32_t>(cp);
    }
  }
}

TEST(Utf8, TrimRightSpaceStopsAtTheLastNonSpace) {
  EXPECT_EQ(trimRightSpace("a b \t\n\v\f\r"), "a b");
  EXPECT_EQ(trimRightSpace("x\xc2\xa0\xe3\x80\x80"), "x");
  EXPECT_EQ(trimRightSpace("x\xa0"), "x\xa0");                  // a stray byte is no space
  EXPECT_EQ(trimRightSpace("x\xe2\x80\x8b"), "x\xe2\x80\x8b");  // zero width space is none
  EXPECT_EQ(trimRightSpace(" \n"), "");
}

}  // namespace
}  // namespace text
