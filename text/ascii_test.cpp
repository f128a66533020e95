#include "text/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "text/hex.h"

namespace text {
namespace {

TEST(Ascii, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(asciiLowerCase("Content-TYPE: X@[]`{}"), "content-type: x@[]`{}");
  // Latin-1 and UTF-8 bytes stay as they are, whatever a locale might say.
  EXPECT_EQ(asciiLowerCase("\xc4\xc3\x84"), "\xc4\xc3\x84");
  EXPECT_EQ(asciiUpper('z'), 'Z');
  EXPECT_EQ(asciiUpper('{'), '{');
  EXPECT_TRUE(equalsIgnoringAsciiCase("ETag", "etag"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("ETag", "etags"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xc4", "\xe4"));  // Ä and ä in Latin-1
  EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));        // 0x40 and 0x60 differ by the case bit
}

TEST(Ascii, TrimTakesTheBlanksItIsGiven) {
  EXPECT_EQ(trim(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim(""), "");
  // HTTP's optional white space is blanks and tabs only.
  EXPECT_EQ(trim("\t gzip \r", " \t"), "gzip \r");
  EXPECT_EQ(trim("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");  // no Unicode white space here
}

TEST(Hex, DigitsBothWays) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string lower, upper;
    appendHexByte(lower, static_cast<unsigned char>(byte));
    appendHexByte(upper, static_cast<unsigned char>(byte), HexCase::Upper);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02x", byte);
    EXPECT_EQ(lower, expected);
    std::snprintf(expected, sizeof expected, "%02X", byte);
    EXPECT_EQ(upper, expected);
    EXPECT_EQ(hexDigitValue(lower[0]) * 16 + hexDigitValue(lower[1]), byte);
    EXPECT_EQ(hexDigitValue(upper[0]) * 16 + hexDigitValue(upper[1]), byte);
    const char c = static_cast<char>(byte);
    const bool isDigit = std::isxdigit(byte) != 0;
    EXPECT_EQ(hexDigitValue(c) >= 0, isDigit) << byte;
  }
}

}  // namespace
}  // namespace text
