// UTF-8: telling valid sequences, decoding and encoding code points, and
// Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Length of the valid UTF-8 sequence that starts at p (1 to 4), or 0 when the
// bytes from p on, before end, are not one: a stray or missing continuation
// byte, an overlong form, a surrogate, a code point beyond U+10FFFF or a byte
// that UTF-8 never uses. p must be before end. Inline: the JSON reader and
// writer call it once per non-ASCII character.
inline size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;  // overlong
    if (c == 0xed) hi = 0x9f;  // surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;  // overlong
    if (c == 0xf4) hi = 0x8f;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
  }
  return n;
}

// The first character of a text.
struct Utf8Char {
  char32_t codePoint = 0;  // meaningful only when valid
  size_t length = 0;       // bytes: 0 for an empty text, 1 for a byte that starts no valid sequence
  bool valid = false;
};
Utf8Char decodeUtf8(std::string_view text);

// Writes the UTF-8 encoding of cp (at most U+10FFFF) at out and returns its
// length, 1 to 4 bytes.
inline size_t encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (cp & 0x3f));
  return 4;
}

// Appends the UTF-8 encoding of cp.
inline void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encodeUtf8(cp, bytes));
}

// Unicode white space: the ASCII white space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isUnicodeSpace(char32_t cp);

// text without trailing white space, Unicode white space included.
std::string_view trimRightSpace(std::string_view text);

}  // namespace text
