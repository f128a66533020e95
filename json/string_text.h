// Strings as JSON text: UTF-8 checks, the escapes the reader decodes and the
// HTML-safe escaping every writer applies.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/hex.h"

namespace json {

// True for the three-byte encodings of U+2028 and U+2029, which are escaped.
inline bool isLineSeparator(const unsigned char* p) {
  return p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

// Appends s between double quotes with the HTML-safe escapes; bytes that are
// not valid UTF-8 are written as \ufffd.
void appendString(std::string& out, std::string_view s);

// Room writeValidString needs for a string of n bytes: every byte may become
// a six-byte escape, plus the quotes and sixteen bytes of slack.
inline constexpr size_t escapedRoom(size_t n) {
  return 6 * n + 18;
}

// Writes appendString's text for s known to be valid UTF-8, as every string
// the reader produces is, at dst, which has escapedRoom(s.size()) bytes of
// room, and returns the end of what it wrote: runs of bytes that need no
// escape are copied whole. Bytes after s up to readable, where given, may be
// read (not written) to go faster.
char* writeValidString(char* dst, std::string_view s, const char* readable = nullptr);

// A backslash escape in JSON text: the code point it stands for and the
// bytes it takes (twelve for a surrogate pair); length 0 when it is invalid.
// A lone surrogate stands for U+FFFD.
struct Escape {
  char32_t codePoint;
  size_t length;
};
Escape readEscape(const char* p, const char* end);

// The byte each two-byte escape stands for, by the byte after the
// backslash; 0 where that is no such escape ('u' among them).
inline constexpr std::array<char, 256> kSimpleEscape = [] {
  std::array<char, 256> stands{};
  for (char c : {'"', '\\', '/'}) stands[static_cast<unsigned char>(c)] = c;
  stands['b'] = '\b';
  stands['f'] = '\f';
  stands['n'] = '\n';
  stands['r'] = '\r';
  stands['t'] = '\t';
  return stands;
}();

// Value of each byte as a hexadecimal digit, or -1: a table, since readHex4
// looks up four digits of every \u escape at once.
inline constexpr std::array<signed char, 256> kHexValue = [] {
  std::array<signed char, 256> value{};
  for (int c = 0; c < 256; ++c)
    value[c] = static_cast<signed char>(text::hexDigitValue(static_cast<char>(c)));
  return value;
}();

// Reads four hexadecimal digits at p; -1 when they are not all there.
inline long readHex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  auto digit = [p](int i) { return kHexValue[static_cast<unsigned char>(p[i])]; };
  int a = digit(0), b = digit(1), c = digit(2), d = digit(3);
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

// Length of the escape at p (2 or 6; a surrogate pair counts as two), or 0
// when it is invalid: readEscape's check without the decoding.
inline size_t escapeLength(const char* p, const char* end) {
  if (end - p < 2) return 0;
  if (p[1] != 'u') return kSimpleEscape[static_cast<unsigned char>(p[1])] ? 2 : 0;
  return readHex4(p + 2, end) < 0 ? 0 : 6;
}

// Like writeValidString, for a string as it stands between the quotes in
// JSON text: valid UTF-8 whose escapes are all valid. The text written is
// the same as for the decoded bytes, without decoding them first; no escape
// is longer than what it becomes, so escapedRoom(raw.size()) is room enough.
char* writeEscapedString(char* dst, std::string_view raw, const char* readable = nullptr);

}  // namespace json
