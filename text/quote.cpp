/*
 * Builds quoted text in one pass: quote and quoteChar add the delimiters, and appendEscaped takes
 * one UTF-8 sequence at a time and copies or escapes it. isPrintable makes that choice for valid
 * code points; invalid bytes are escaped singly, so the text after them survives.
 */
#include "text/quote.h"

#include <array>
#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace text {

namespace {

// Writes exactly the given number of digits, highest first: 0x85 with 4 digits uses shifts 12, 8,
// 4 and 0 and gives 0085.
void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kLowerHexDigits[(value >> shift) & 0xf];
}

// Code point ranges, inclusive, that are shown as escapes although valid: the
// C1 controls, format characters, separators other than the ASCII blank,
// private use and noncharacters.
constexpr std::array<std::pair<char32_t, char32_t>, 22> kUnprintable{{
    {0x80, 0x9f},       {0xa0, 0xa0},        {0xad, 0xad},       {0x600, 0x605},
    {0x61c, 0x61c},     {0x6dd, 0x6dd},      {0x70f, 0x70f},     {0x1680, 0x1680},
    {0x180e, 0x180e},   {0x2000, 0x200f},    {0x2028, 0x202f},   {0x205f, 0x206f},
    {0x3000, 0x3000},   {0xd800, 0xf8ff},    {0xfdd0, 0xfdef},   {0xfeff, 0xfeff},
    {0xfff9, 0xfffb},   {0x110bd, 0x110bd},  {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0xe0000, 0xe007f}, {0xf0000, 0x10ffff},
}};

void appendEscaped(std::string& out, std::string_view text, char delimiter) {
  while (!text.empty()) {
    const Utf8Char c = decodeUtf8(text);
    const char32_t cp = c.codePoint;
    const size_t len = c.length;
    // Only the first byte is written, so the decoder has to report a length of 1 here; a longer
    // one would drop bytes from the output.
    if (!c.valid) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
    } else if (cp == static_cast<char32_t>(delimiter) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(text.substr(0, len));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x20 || cp == 0x7f) {
            appendHex(out, "\\x", cp, 2);
          } else if (cp < 0x10000) {
            appendHex(out, "\\u", cp, 4);
          } else {
            appendHex(out, "\\U", cp, 8);
          }
      }
    }
    text.remove_prefix(len);
  }
}

}  // namespace

bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7f;
  // The mask drops the lowest bit and the plane number, so 0x1fffe and 0x1ffff both give 0xfffe.
  if ((cp & 0xfffe) == 0xfffe) return false;  // the noncharacters of every plane
  for (const auto& [first, last] : kUnprintable) {
    if (cp >= first && cp <= last) return false;
  }
  return true;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  appendEscaped(out, text, '"');
  out += '"';
  return out;
}

std::string quoteChar(std::string_view c) {
  std::string out = "'";
  appendEscaped(out, c.substr(0, decodeUtf8(c).length), '\'');
  out += '\'';
  return out;
}

}  // namespace text
