#include "text/quote.h"

#include <array>
#include <cstdint>

namespace text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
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
    char32_t cp = 0;
    bool valid = false;
    size_t len = decodeUtf8(text, cp, valid);
    if (!valid) {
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

size_t decodeUtf8(std::string_view s, char32_t& cp, bool& valid) {
  valid = false;
  if (s.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    valid = true;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, cp = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, cp = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  if (s.size() < len) return 1;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 1;
    cp = (cp << 6) | (byte(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 1;
  valid = true;
  return len;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7f;
  if ((cp & 0xfffe) == 0xfffe) return false;  // the noncharacters of every plane
  for (const auto& [first, last] : kUnprintable) {
    if (cp >= first && cp <= last) return false;
  }
  return true;
}

bool isSpace(char32_t cp) {
  switch (cp) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200a;
  }
}

std::string_view trimRightSpace(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
      --start;
    char32_t cp = 0;
    bool valid = false;
    size_t len = decodeUtf8(text.substr(start, end - start), cp, valid);
    if (!valid || start + len != end || !isSpace(cp)) break;
    end = start;
  }
  return text.substr(0, end);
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
  char32_t cp = 0;
  bool valid = false;
  size_t len = decodeUtf8(c, cp, valid);
  std::string out = "'";
  appendEscaped(out, c.substr(0, len), '\'');
  out += '\'';
  return out;
}

}  // namespace text
