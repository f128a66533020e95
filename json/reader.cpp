#include "json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/huge_pages.h"
#include "json/number_text.h"
#include "json/sse2_blocks.h"
#include "json/string_text.h"
#include "text/utf8.h"

namespace json {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char32_t kReplacement = 0xFFFD;

// Number of bytes from p on that a string holds as they are: printable
// ASCII other than '"' and '\\', and valid UTF-8 sequences (p starts one).
// Sets escapeSeen when one of them is '<', '>', '&', U+2028 or U+2029, which
// the writer escapes. Stops at a byte from 0x80 up only near the end of the
// text or where the UTF-8 is not valid, for utf8Length to judge.
inline size_t plainStringRun(const unsigned char* p, const unsigned char* end, bool& escapeSeen) {
  const unsigned char* start = p;
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Controls: below 0x20 in a signed comparison, and not from 0x80 up.
    __m128i control =
        _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, space));
    unsigned stopMask = laneMask(_mm_or_si128(quoteOrBackslashLanes(v), control));
    unsigned escapeMask = laneMask(htmlLanes(v));
    unsigned highMask = laneMask(v);
    unsigned step = 16;
    // Lanes up to and including the first stop: those that count.
    unsigned counted = stopMask ? stopMask ^ (stopMask - 1) : 0xFFFF;
    if (highMask & counted) {
      Utf8Block block = checkUtf8Block(v);
      if (block.errors & counted) {
        stopMask |= highMask;  // left to the byte-at-a-time path
      } else {
        escapeMask |= block.lineSeparators;
        step -= utf8Pending(p);
      }
    }
    if (stopMask != 0) {
      unsigned n = static_cast<unsigned>(__builtin_ctz(stopMask));
      if (escapeMask & ((1u << n) - 1)) escapeSeen = true;
      return static_cast<size_t>(p - start) + n;
    }
    if (escapeMask) escapeSeen = true;
    p += step;
  }
#endif
  for (; p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\'; ++p) {
    if (*p == '<' || *p == '>' || *p == '&') escapeSeen = true;
  }
  return static_cast<size_t>(p - start);
}

// Passes over the bytes from p that a string holds as they are: printable
// ASCII other than '"' and '\\', and valid UTF-8 sequences.
const char* skipRaw(const char* p, const char* end) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  auto* e = reinterpret_cast<const unsigned char*>(end);
  bool htmlSeen = false;  // the arena's strings are escaped when written anyway
  while (u < e) {
    u += plainStringRun(u, e, htmlSeen);
    if (u == e) break;
    if (size_t n = *u >= 0x80 ? utf8Length(u, e) : 0) {
      u += n;
    } else {
      break;
    }
  }
  return reinterpret_cast<const char*>(u);
}

// Number of ASCII digits from p on, eight bytes at a time.
inline size_t digitRun(const char* p, const char* end) {
  const char* start = p;
  constexpr uint64_t kHigh = 0x8080808080808080;
  while (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    // Bit 7 of a byte ends up set in one of the two when it is below '0' or
    // above '9'. Borrows and carries only spoil bytes after the first such byte.
    uint64_t nonDigit = ((x - 0x3030303030303030) | (x + 0x4646464646464646)) & kHigh;
    if (nonDigit != 0) return static_cast<size_t>(p - start) + __builtin_ctzll(nonDigit) / 8;
    p += 8;
  }
  while (p < end && isDigit(*p)) ++p;
  return static_cast<size_t>(p - start);
}

// Power of ten of the first significant digit of a number token too large
// or too small for a double; positive means too large.
long long magnitude(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long position = 0, first = -1, intDigits = 0;
  bool fraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    if (!fraction) ++intDigits;
    if (first < 0 && *p != '0') first = position;
    ++position;
  }
  long long exponent = 0;
  bool negative = false;
  if (p < end) {
    ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; p < end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
  }
  return intDigits - 1 - first + (negative ? -exponent : exponent);
}

// True when a number with a fraction and no exponent is already the text
// the writer would produce for it. With at most fifteen significant digits,
// a decimal is the only one of its length or shorter that reads back as its
// double, so it is the shortest form; it must also end in a nonzero digit
// and stay in the positional range (at least 1e-6).
bool fractionIsShortest(bool zeroInt, size_t intDigits, const char* fraction, const char* end) {
  if (end[-1] == '0') return false;
  size_t digits = static_cast<size_t>(end - fraction);
  if (!zeroInt) return intDigits + digits <= 15;
  size_t zeros = 0;
  while (fraction[zeros] == '0') ++zeros;
  return zeros <= 5 && digits - zeros <= 15;
}

}  // namespace

template <class Offset>
struct Tree<Offset>::Cursor {
  const char* p;
  const char* end;
  bool atEnd() const { return p == end; }
  // Compact text has no spaces at all: one compare settles most calls.
  [[gnu::always_inline]] void skipSpace() {
    if (p < end && static_cast<unsigned char>(*p) <= ' ') skipSpaceRun();
  }
  // Indented text has runs of spaces after each line break.
  [[gnu::noinline]] void skipSpaceRun() {
#ifdef __SSE2__
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
      unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFF;
      if (other != 0) {
        p += __builtin_ctz(other);
        return;
      }
      p += 16;
    }
#endif
    while (p < end && isSpace(*p)) ++p;
  }
};

template <class Offset>
inline void Tree<Offset>::addNode(uint8_t flags, size_t first, size_t second) {
  flags_.push(flags);
  slots_.push({static_cast<Offset>(first), static_cast<Offset>(second)});
}

template <class Offset>
void Tree<Offset>::reset(std::string_view text, bool keepEscapes) {
  input_ = text;
  keepEscapes_ = keepEscapes;
  depthReached_ = 0;
  arena_.clear();
  flags_.clear();
  slots_.clear();
  // Reserved once, generously: pages that stay untouched cost nothing, while
  // growing by doubling would copy and fault in everything again.
  arena_.reserve(text.size());
  flags_.reserve(text.size() / 8 + 1);
  slots_.reserve(text.size() / 8 + 1);
  adviseHugePages(arena_.data(), arena_.capacity());
  adviseHugePages(flags_.data(), flags_.capacity());
  adviseHugePages(slots_.data(), slots_.capacity() * sizeof(Slot));
}

// Where a parse with stops stops next, as an address (never: the highest),
// and what it asks there.
template <class Offset>
struct Tree<Offset>::Stops {
  static constexpr uintptr_t kNever = std::numeric_limits<uintptr_t>::max();
  static uintptr_t address(const char* p) { return p ? reinterpret_cast<uintptr_t>(p) : kNever; }
  uintptr_t next;
  const StopFunction& answer;
};

template <class Offset>
bool Tree<Offset>::parse(std::string_view text, bool keepEscapes) {
  reset(text, keepEscapes);
  return parseText(text, nullptr);
}

template <class Offset>
bool Tree<Offset>::parse(std::string_view text, bool keepEscapes, const char* from,
                         const StopFunction& stop) {
  reset(text, keepEscapes);
  Stops stops{Stops::address(from), stop};
  return parseText(text, &stops);
}

template <class Offset>
bool Tree<Offset>::parseText(std::string_view text, Stops* stops) {
  Cursor in{text.data(), text.data() + text.size()};
  std::vector<size_t> open;  // containers being read, innermost last
  in.skipSpace();
  bool read =
      stops ? parseFrom<true>(in, open, true, stops) : parseFrom<false>(in, open, true, nullptr);
  if (!read) return false;
  in.skipSpace();
  return in.atEnd();
}

template <class Offset>
std::optional<ElementsRead> Tree<Offset>::parseElements(std::string_view text, bool keepEscapes) {
  reset(text, keepEscapes);
  Cursor in{text.data(), text.data() + text.size()};
  addNode(Array, 0, 0);
  std::vector<size_t> open{0};
  depthReached_ = 1;
  if (!beginElement(in, open) || !parseFrom<false>(in, open, true, nullptr)) return std::nullopt;
  return ElementsRead{static_cast<size_t>(in.p - 1 - text.data()), depthReached_};
}

// Reads values until the containers open on entry are closed, or the one
// value when none is; in.p is then just past the closing bracket, or past the
// value and the spaces after it. Only a parse with stops looks for them: the
// plain parse is compiled without the test.
template <class Offset>
template <bool kStops>
bool Tree<Offset>::parseFrom(Cursor& in, std::vector<size_t>& open, bool wantValue, Stops* stops) {
  for (;;) {
    if (wantValue) {
      if (in.atEnd()) return false;
      char c = *in.p;
      if (c != '[' && c != '{') {
        if (!parseValue(in)) return false;
        wantValue = false;
      } else {
        if (open.size() == kMaxDepth) return false;
        ++in.p;
        addNode(c == '[' ? Array : Object, 0, 0);
        open.push_back(flags_.size() - 1);
        depthReached_ = std::max(depthReached_, open.size());
        in.skipSpace();
        if (!in.atEnd() && *in.p == (c == '[' ? ']' : '}')) {
          ++in.p;
          slots_[open.back()].first = static_cast<Offset>(flags_.size());
          open.pop_back();
          wantValue = false;
        } else if (!beginElement(in, open)) {
          return false;
        }
        continue;
      }
    }
    in.skipSpace();
    if (open.empty()) return true;
    if (in.atEnd()) return false;
    size_t top = open.back();
    char c = *in.p++;
    if (c == ',') {
      if (!beginElement(in, open)) return false;
      wantValue = true;
      if constexpr (kStops) {
        if (reinterpret_cast<uintptr_t>(in.p) >= stops->next && kind(top) == Array) {
          wantValue = !stopAt(in, open, *stops);
        }
      }
      continue;
    }
    if (c != (kind(top) == Object ? '}' : ']')) return false;
    slots_[top].first = static_cast<Offset>(flags_.size());
    open.pop_back();
    if (open.empty()) return true;
  }
}

// At a stop, an array element begun after a comma: true when the elements
// from there on were read elsewhere, and are passed over, in.p on the
// array's ']'. A nesting too deep for the whole text leaves the parse to
// fail, as reading them here would.
template <class Offset>
[[gnu::noinline]] bool Tree<Offset>::stopAt(Cursor& in, const std::vector<size_t>& open,
                                            Stops& stops) {
  size_t array = open.back(), depth = open.size();
  StopAnswer answer = stops.answer({in.p, depth, array});
  stops.next = Stops::address(answer.next);
  if (!answer.elements) return false;
  if (depth - 1 + answer.elements->depth > kMaxDepth) {
    in.p = in.end;  // nothing left to read: the parse fails
    return true;
  }
  --slots_[array].second;  // the element begun here is among them
  in.p += answer.elements->length;
  return true;
}

template <class Offset>
[[gnu::always_inline]] inline bool Tree<Offset>::beginElement(Cursor& in,
                                                              const std::vector<size_t>& open) {
  size_t top = open.back();
  ++slots_[top].second;
  in.skipSpace();
  if (kind(top) != Object) return true;
  if (in.atEnd() || *in.p != '"' || !parseString(in, true)) return false;
  in.skipSpace();
  if (in.atEnd() || *in.p != ':') return false;
  ++in.p;
  in.skipSpace();
  return true;
}

template <class Offset>
[[gnu::always_inline]] inline bool Tree<Offset>::parseValue(Cursor& in) {
  switch (*in.p) {
    case '"':
      return parseString(in, false);
    case 't':
      return parseLiteral(in, "true", True);
    case 'f':
      return parseLiteral(in, "false", False);
    case 'n':
      return parseLiteral(in, "null", Null);
    default:
      return parseNumber(in);
  }
}

template <class Offset>
bool Tree<Offset>::parseLiteral(Cursor& in, std::string_view word, Kind kind) {
  // Words of four or five letters: the first and the last four, in two compares.
  size_t n = word.size();
  uint32_t tail, wordTail;
  if (static_cast<size_t>(in.end - in.p) < n || *in.p != word[0]) return false;
  std::memcpy(&tail, in.p + n - 4, 4);
  std::memcpy(&wordTail, word.data() + n - 4, 4);
  if (tail != wordTail) return false;
  in.p += word.size();
  addNode(kind, 0, 0);
  return true;
}

template <class Offset>
bool Tree<Offset>::parseString(Cursor& in, bool key) {
  const char* start = ++in.p;
  auto* p = reinterpret_cast<const unsigned char*>(start);
  auto* end = reinterpret_cast<const unsigned char*>(in.end);
  bool escape = false;
  for (;;) {
    p += plainStringRun(p, end, escape);
    if (p == end) return false;
    unsigned char c = *p;
    if (c == '"') break;
    if (c == '\\') {
      in.p = reinterpret_cast<const char*>(p);
      return keepEscapes_ && !key ? skipEscapedString(in, start, in.p) : decodeString(in, start);
    }
    if (c < 0x20) return false;
    size_t n = utf8Length(p, end);
    if (n == 0) {
      in.p = reinterpret_cast<const char*>(p);
      return decodeString(in, start);
    }
    if (n == 3 && isLineSeparator(p)) escape = true;
    p += n;
  }
  size_t size = reinterpret_cast<const char*>(p) - start;
  addNode(escape ? String | kNeedsEscape : String, start - input_.data(), size);
  in.p = reinterpret_cast<const char*>(p) + 1;
  return true;
}

// Checks the rest of a string whose escapes are kept, from its first escape
// on; invalid UTF-8 still sends it to the arena, to be written as U+FFFD.
template <class Offset>
bool Tree<Offset>::skipEscapedString(Cursor& in, const char* start, const char* escape) {
  auto* p = reinterpret_cast<const unsigned char*>(escape);
  auto* end = reinterpret_cast<const unsigned char*>(in.end);
  bool htmlSeen = false;  // the string is escaped when written anyway
  for (;;) {
    p += plainStringRun(p, end, htmlSeen);
    if (p == end) return false;
    unsigned char c = *p;
    if (c == '"') break;
    if (c == '\\') {
      size_t n = escapeLength(reinterpret_cast<const char*>(p), in.end);
      if (n == 0) return false;
      p += n;
      continue;
    }
    if (c < 0x20) return false;
    size_t n = utf8Length(p, end);
    if (n == 0) {
      in.p = start;
      return decodeString(in, start);
    }
    p += n;
  }
  size_t size = reinterpret_cast<const char*>(p) - start;
  addNode(String | kNeedsEscape | kEscapesKept, start - input_.data(), size);
  in.p = reinterpret_cast<const char*>(p) + 1;
  return true;
}

// The slow path for strings with escapes or invalid UTF-8: the decoded
// bytes go to the arena.
template <class Offset>
bool Tree<Offset>::decodeString(Cursor& in, const char* start) {
  size_t offset = arena_.size();
  arena_.append(start, in.p);
  const char* p = in.p;
  for (;;) {
    if (p == in.end) return false;
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      Escape escape = readEscape(p, in.end);
      if (escape.length == 0) return false;
      text::appendUtf8(arena_, escape.codePoint);
      p += escape.length;
      continue;
    }
    const char* run = p;
    p = skipRaw(p, in.end);
    if (p != run) {
      arena_.append(run, p - run);
    } else {  // a byte that is not part of valid UTF-8
      text::appendUtf8(arena_, kReplacement);
      ++p;
    }
  }
  addNode(String | kInArena | kNeedsEscape, offset, arena_.size() - offset);
  in.p = p + 1;
  return true;
}

template <class Offset>
bool Tree<Offset>::parseNumber(Cursor& in) {
  const char* start = in.p;
  const char* p = start;
  const char* end = in.end;
  if (p < end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return false;
  if (*p == '0') {
    ++p;
  } else {
    p += digitRun(p, end);
  }
  size_t intDigits = p - start - (*start == '-');
  // Integers up to 2^53 are doubles exactly, and no shorter digits read back
  // as the same one: they are written as they stand.
  const char* digits = start + (*start == '-');
  bool shortest =
      intDigits <= 15 || (intDigits == 16 && std::memcmp(digits, "9007199254740992", 16) <= 0);
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    if (p == end || !isDigit(*p)) return false;
    p += digitRun(p, end);
    shortest = shortest && fractionIsShortest(*digits == '0', intDigits, fraction, p);
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    shortest = false;
    if (++p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return false;
    p += digitRun(p, end);
  }
  in.p = p;
  if (shortest) {
    addNode(Number, start - input_.data(), p - start);
    return true;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(start, p, value);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude(start, p) > 0) return false;
    value = *start == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != p || std::isinf(value)) {
    return false;
  }
  size_t offset = arena_.size();
  appendNumber(arena_, value);
  addNode(Number | kInArena, offset, arena_.size() - offset);
  return true;
}

template class Tree<uint32_t>;
template class Tree<uint64_t>;

}  // namespace json
