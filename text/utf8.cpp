/*
 * Decodes the first character of a text and trims white space off its end. Trimming walks
 * backwards, handing each candidate character to decodeUtf8. Malformed bytes end the walk and are
 * kept.
 */
#include "text/utf8.h"

namespace text {

Utf8Char decodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = utf8Length(p, p + text.size());
  if (n == 0) return {0, 1, false};
  // Payload mask of the lead byte, indexed by sequence length. For C2 80, 0xc2 & 0x1f is 2, and 2
  // << 6 | 0 gives U+0080.
  static constexpr unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t cp = p[0] & kLeadBits[n];
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3f);
  return {cp, n, true};
}

bool isUnicodeSpace(char32_t cp) {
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
    const Utf8Char last = decodeUtf8(text.substr(start, end - start));
    // The length must reach end: in a space followed by a stray 0x80, the space decodes alone, one
    // byte short, so both stay.
    if (!last.valid || start + last.length != end || !isUnicodeSpace(last.codePoint)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace text
