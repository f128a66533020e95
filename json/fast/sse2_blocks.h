// JSON text sixteen bytes at a time: the bytes a string scan stops at, and
// UTF-8 checks, so that string scanning can pass over non-ASCII text without
// stopping at every multi-byte character.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>

namespace json {

// Lanes of v holding '"' or '\\', where a string ends or an escape starts.
inline __m128i quoteOrBackslashLanes(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
}

// Lanes of v holding '<', '>' or '&', which the written form escapes.
inline __m128i htmlLanes(__m128i v) {
  __m128i angle =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  return _mm_or_si128(angle, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
}

// What a 16-byte block holds, for a block that starts at a character
// boundary. Bit i of each mask stands for byte i.
struct Utf8Block {
  // Where the bytes up to and including byte i cannot be the start of valid
  // UTF-8 (a stray or missing continuation byte, an overlong form, a
  // surrogate, a code point beyond U+10FFFF, or a byte UTF-8 never uses).
  unsigned errors;
  // Where the last byte of U+2028 or U+2029 stands.
  unsigned lineSeparators;
};

// Lanes of v that are at least `least`, as unsigned bytes.
inline __m128i atLeast(__m128i v, unsigned char least) {
  __m128i below = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(least - 1))),
                                 _mm_setzero_si128());
  return _mm_andnot_si128(below, _mm_set1_epi8(-1));
}

inline __m128i lanesEqual(__m128i v, unsigned char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}

inline unsigned laneMask(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

// Checks a block as if only ASCII came before it. A sequence cut off by the
// end of the block is no error: see utf8Pending.
inline Utf8Block checkUtf8Block(__m128i v) {
  __m128i prev1 = _mm_slli_si128(v, 1), prev2 = _mm_slli_si128(v, 2);
  // A continuation byte (10xxxxxx) must stand exactly where a lead byte one,
  // two or three places back still expects one. Lead bytes from F0 up are
  // rare, and so are the ones that limit the byte after them.
  __m128i expected = _mm_or_si128(atLeast(prev1, 0xC0), atLeast(prev2, 0xE0));
  __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)));
  __m128i errors = _mm_xor_si128(expected, continuation);
  __m128i rare = _mm_or_si128(
      _mm_or_si128(lanesEqual(v, 0xE0), lanesEqual(v, 0xED)),
      _mm_or_si128(lanesEqual(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0),
                   atLeast(v, 0xF0)));
  if (laneMask(rare) != 0) {
    __m128i prev3 = _mm_slli_si128(v, 3);
    errors = _mm_xor_si128(_mm_or_si128(expected, atLeast(prev3, 0xF0)), continuation);
    // Bytes UTF-8 never uses: C0, C1 (overlong) and F5 to FF.
    __m128i unused =
        _mm_or_si128(lanesEqual(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0),
                     atLeast(v, 0xF5));
    // Second bytes out of range after E0 (overlong), ED (surrogate), F0
    // (overlong) and F4 (beyond U+10FFFF).
    __m128i from90 = atLeast(v, 0x90), fromA0 = atLeast(v, 0xA0);
    __m128i range = _mm_or_si128(_mm_andnot_si128(fromA0, lanesEqual(prev1, 0xE0)),
                                 _mm_and_si128(fromA0, lanesEqual(prev1, 0xED)));
    range = _mm_or_si128(range, _mm_andnot_si128(from90, lanesEqual(prev1, 0xF0)));
    range = _mm_or_si128(range, _mm_and_si128(from90, lanesEqual(prev1, 0xF4)));
    errors = _mm_or_si128(errors, _mm_or_si128(unused, range));
  }
  // E2 80 A8 and E2 80 A9.
  __m128i separator = _mm_and_si128(lanesEqual(prev2, 0xE2), lanesEqual(prev1, 0x80));
  separator = _mm_and_si128(separator, lanesEqual(_mm_or_si128(v, _mm_set1_epi8(1)), 0xA9));
  return {laneMask(errors), laneMask(separator)};
}

// Bytes at the end of a block without errors (0 to 3) that start a
// character the block cuts off, judged by its lead byte; p points at the
// block. At most one of the three can hold in such a block.
inline unsigned utf8Pending(const unsigned char* p) {
  return (p[15] >= 0xC0) + 2 * (p[14] >= 0xE0) + 3 * (p[13] >= 0xF0);
}

}  // namespace json

#endif
