#include "json/string_text.h"

#include <array>
#include <cstring>

#include "json/fast/sse2_blocks.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace json {
namespace {

// The escape of an ASCII byte, or nullptr when it is written as itself.
const char* asciiEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
    default:
      return nullptr;
  }
}

// Bytes that valid UTF-8 keeps unchanged when written: all but the controls,
// '"', '\\', '<', '>', '&' and 0xE2, the lead byte of U+2028 and U+2029.
constexpr std::array<bool, 256> kKeptWhenValid = [] {
  std::array<bool, 256> kept{};
  for (int c = 0x20; c < 0x100; ++c) kept[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) kept[c] = false;
  kept[0xE2] = false;
  return kept;
}();

void appendAsciiEscape(std::string& out, unsigned char c) {
  if (const char* escape = asciiEscape(c)) {
    out += escape;
  } else {
    out += "\\u00";
    text::appendHexByte(out, c);
  }
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  out += '"';
  while (p < end) {
    const unsigned char* run = p;
    while (p < end && kKeptWhenValid[*p] && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      appendAsciiEscape(out, c);
      ++p;
      continue;
    }
    size_t n = text::utf8Length(p, end);
    if (n == 0) {
      out += "\\ufffd";
      ++p;
    } else if (n == 3 && isLineSeparator(p)) {
      out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
      p += 3;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  out += '"';
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

Escape readEscape(const char* p, const char* end) {
  if (end - p < 2) return {0, 0};
  if (p[1] != 'u') {
    char32_t c = static_cast<unsigned char>(kSimpleEscape[static_cast<unsigned char>(p[1])]);
    return {c, c ? 2u : 0u};
  }
  long unit = readHex4(p + 2, end);
  if (unit < 0) return {0, 0};
  auto cp = static_cast<char32_t>(unit);
  if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 12 && p[6] == '\\' && p[7] == 'u') {
    long low = readHex4(p + 8, end);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      return {0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00), 12};
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
  return {cp, 6};
}

namespace {

// Writes the escape of an ASCII byte that is not written as itself.
void writeAsciiEscape(char*& dst, unsigned char c) {
  if (const char* escape = asciiEscape(c)) {
    size_t n = std::strlen(escape);
    std::memcpy(dst, escape, n);
    dst += n;
  } else {
    const char control[] = {
        '\\', 'u', '0', '0', text::kLowerHexDigits[c >> 4], text::kLowerHexDigits[c & 15]};
    std::memcpy(dst, control, sizeof control);
    dst += sizeof control;
  }
}

// Writes a code point that came from an escape the way it would be written
// had it stood in the text as UTF-8.
void writeCodePoint(char*& dst, char32_t cp) {
  if (cp < 0x80) {
    if (kKeptWhenValid[cp]) {
      *dst++ = static_cast<char>(cp);
    } else {
      writeAsciiEscape(dst, static_cast<unsigned char>(cp));
    }
  } else if (cp == 0x2028 || cp == 0x2029) {
    std::memcpy(dst, cp == 0x2028 ? "\\u2028" : "\\u2029", 6);
    dst += 6;
  } else {
    dst += text::encodeUtf8(cp, dst);
  }
}

// Writes the escape of the special byte at p (valid UTF-8 text) and returns
// the position after what it consumed. With escapesInText, a backslash
// starts an escape of the JSON text instead of standing for itself.
template <bool escapesInText>
const unsigned char* writeSpecial(char*& dst, const unsigned char* p, const unsigned char* end) {
  if (escapesInText && *p == '\\') {
    if (kSimpleEscape[p[1]] && p[1] != '/') {  // written as it stands: \n stays \n
      std::memcpy(dst, p, 2);
      dst += 2;
      return p + 2;
    }
    Escape escape =
        readEscape(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    writeCodePoint(dst, escape.codePoint);
    return p + escape.length;
  }
  if (*p != 0xE2) {
    writeAsciiEscape(dst, *p);
    return p + 1;
  }
  if (end - p >= 3 && isLineSeparator(p)) {
    std::memcpy(dst, p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
    dst += 6;
    return p + 3;
  }
  *dst++ = static_cast<char>(*p);
  return p + 1;
}

#ifdef __SSE2__
// Lanes of v that writeSpecial must see: '"', '\\', '<', '>', '&', 0xE2
// and controls.
inline unsigned specialMask(__m128i v) {
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i special = _mm_or_si128(quoteOrBackslashLanes(v), htmlLanes(v));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

template <bool escapesInText>
char* writeQuoted(char* dst, std::string_view s, const char* readable) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  *dst++ = '"';
#ifdef __SSE2__
  // Sixteen bytes are copied before looking at them: the room for escapes
  // leaves space for them, and only the bytes before the first special one
  // count.
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    unsigned mask = specialMask(v);
    if (mask == 0) {
      p += 16;
      dst += 16;
      continue;
    }
    int skip = __builtin_ctz(mask);
    p += skip;
    dst += skip;
    p = writeSpecial<escapesInText>(dst, p, end);
  }
  // The rest the same way where its buffer goes on for a block.
  auto* bufferEnd = reinterpret_cast<const unsigned char*>(readable);
  while (p < end && bufferEnd - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    unsigned mask = specialMask(v) & ((1u << (end - p)) - 1);
    if (mask == 0) {
      dst += end - p;
      p = end;
      break;
    }
    int skip = __builtin_ctz(mask);
    p += skip;
    dst += skip;
    p = writeSpecial<escapesInText>(dst, p, end);
  }
#endif
  while (p < end) {
    if (kKeptWhenValid[*p]) {
      *dst++ = static_cast<char>(*p++);
    } else {
      p = writeSpecial<escapesInText>(dst, p, end);
    }
  }
  *dst++ = '"';
  return dst;
}

}  // namespace

char* writeValidString(char* dst, std::string_view s, const char* readable) {
  return writeQuoted<false>(dst, s, readable ? readable : s.data() + s.size());
}

char* writeEscapedString(char* dst, std::string_view raw, const char* readable) {
  return writeQuoted<true>(dst, raw, readable ? readable : raw.data() + raw.size());
}

}  // namespace json
