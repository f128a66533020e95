/*
 * Turns arbitrary bytes into a double-quoted, single-line text. quote walks the input one
 * character at a time: decodeUtf8 reads a code point and moves the index, printable decides
 * whether the original bytes may stay, and appendEscaped or appendHex writes the rest as ASCII
 * escapes. Invalid UTF-8 is not an error; it is shown byte by byte.
 */
#include "client/quote.h"

#include <cstdint>
#include <cstdio>

namespace client {
namespace {

// Lies above 0x10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at TEXT[I], advancing I; kInvalid (and one byte
// consumed) for anything that is not the shortest form of a scalar value.
char32_t decodeUtf8(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The length test must come before the loop, which reads the following bytes without checking
  // bounds.
  if (length == 0 || lead > 0xF4 || i + length > text.size()) {
    ++i;
    return kInvalid;
  }
  // Keeps the payload bits of the lead byte: for length 2 the mask is 0x1F, so C3 A9 starts as 3
  // and becomes (3 << 6) | 0x29 = 0xE9.
  char32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest value that needs each length, indexed by length. C0 AF decodes to 0x2F, below 0x80,
  // and is refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += length;
  return value;
}

struct Range {
  char32_t first, last;
};

// Non-ASCII characters that are not printable: C1 controls, spaces other
// than U+0020, separators, format characters, private use and noncharacters.
constexpr Range kUnprintable[] = {
    {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE007F}, {0xF0000, 0x10FFFF}};

bool printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  // The last two code points of every plane are noncharacters, such as 0x1FFFE and 0x1FFFF; the
  // mask ignores the plane and the lowest bit.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  for (const Range& range : kUnprintable) {
    if (c >= range.first && c <= range.last) return false;
  }
  return true;
}

void appendHex(std::string& out, const char* format, uint32_t value) {
  // The longest escape, \U and eight digits, takes 10 characters and the terminating null.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (c < 0x80) {
    appendHex(out, "\\x%02x", c);
  } else if (c <= 0xFFFF) {
    appendHex(out, "\\u%04x", c);
  } else {
    appendHex(out, "\\U%08x", c);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  // No increment here: decodeUtf8 moves the index by at least one byte, even on invalid input, so
  // the loop ends.
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = decodeUtf8(text, i);
    if (c == kInvalid) {
      appendHex(out, "\\x%02x", static_cast<uint8_t>(text[start]));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (printable(c)) {
      out.append(text.substr(start, i - start));
    } else {
      appendEscaped(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace client
