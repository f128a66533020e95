#include "json/fast/sse2_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "text/utf8.h"

#ifdef __SSE2__

namespace json {
namespace {

using Block = std::array<unsigned char, 16>;

Utf8Block check(const Block& block) {
  return checkUtf8Block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data())));
}

// True when block[0, n) is whole characters of valid UTF-8, judged one
// character at a time.
bool validPrefix(const Block& block, size_t n) {
  const unsigned char* p = block.data();
  while (p < block.data() + n) {
    size_t length = text::utf8Length(p, block.data() + n);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

// Compares the block check with utf8Length: at every ASCII byte, no error
// up to it exactly when what comes before it is valid; with no error in the
// whole block, all but the cut-off character at its end is valid.
void expectAgreement(const Block& block) {
  Utf8Block result = check(block);
  for (size_t n = 0; n < 16; ++n) {
    if (block[n] >= 0x80) continue;
    bool clean = (result.errors & ((2u << n) - 1)) == 0;
    ASSERT_EQ(clean, validPrefix(block, n)) << testing::PrintToString(block) << " at " << n;
  }
  if (result.errors == 0) {
    ASSERT_TRUE(validPrefix(block, 16 - utf8Pending(block.data())))
        << testing::PrintToString(block);
  }
  for (size_t n = 2; n < 16; ++n) {
    bool separator =
        block[n - 2] == 0xE2 && block[n - 1] == 0x80 && (block[n] == 0xA8 || block[n] == 0xA9);
    ASSERT_EQ(separator, ((result.lineSeparators >> n) & 1) != 0) << testing::PrintToString(block);
  }
}

// Pieces to build blocks from: ASCII, characters at the edges of each UTF-8
// length and range, and every kind of invalid sequence.
const std::vector<std::string> kPieces = {
    "a",
    "\"",
    "\\",
    " ",
    "\xC2\x80",
    "\xDF\xBF",
    "\xC3\xA9",  // two bytes
    "\xE0\xA0\x80",
    "\xED\x9F\xBF",
    "\xEE\x80\x80",
    "\xEF\xBF\xBF",  // three bytes
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xA7",
    "\xE2\x80\xAA",
    "\xE2\x88\x80",  // separators and near
    "\xF0\x90\x80\x80",
    "\xF4\x8F\xBF\xBF",
    "\xF3\xA0\x80\x80",  // four bytes
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xF5\x80\x80\x80",
    "\xFF",  // never valid
    "\xE0\x9F\xBF",
    "\xED\xA0\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",  // overlong, surrogate, too large
    "\xC3",
    "\xE2\x80",
    "\xF0\x90\x80",
    "\xE2",
    "\xF0",  // cut short
};

TEST(Utf8Block, AgreesWithUtf8LengthOnRandomBlocks) {
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    while (text.size() < 16) text += kPieces[pick(random)];
    Block block;
    std::copy_n(text.begin(), 16, block.begin());
    expectAgreement(block);
  }
}

TEST(Utf8Block, AgreesWithUtf8LengthOnEveryBytePair) {
  // Every pair of bytes at the start of a block, in the middle and at its
  // end, among ASCII and before a continuation byte.
  for (size_t at : {size_t{0}, size_t{7}, size_t{13}, size_t{14}}) {
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        for (unsigned char filler : {0x61, 0x80}) {  // 'a' or a continuation byte
          Block block;
          block.fill('a');
          block[at] = static_cast<unsigned char>(first);
          block[at + 1] = static_cast<unsigned char>(second);
          if (at + 2 < 16) block[at + 2] = filler;
          expectAgreement(block);
        }
      }
    }
  }
}

TEST(Utf8Block, ValidTextCutAtTheEndIsNoError) {
  // A valid character cut off by the end of the block is left to the next
  // block, starting at its lead byte.
  for (std::string character : {"\xC3\xA9", "\xE6\x95\xB0", "\xF0\x9F\x98\x80"}) {
    for (size_t cut = 1; cut < character.size(); ++cut) {
      Block block;
      block.fill('a');
      std::copy_n(character.begin(), cut, block.end() - static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(check(block).errors, 0u) << character.size() << " cut to " << cut;
      EXPECT_EQ(utf8Pending(block.data()), cut);
    }
  }
}

}  // namespace
}  // namespace json

#endif
