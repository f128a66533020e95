#include "client/json_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "client/huge_pages.h"
#include "client/json_text.h"
#include "client/utf8_block.h"
#include "text/quote.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace client::jsontext {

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
std::string_view Tree<Offset>::text(size_t node) const {
  const char* base = (flags_[node] & kInArena) ? arena_.data() : input_.data();
  return {base + slots_[node].first, static_cast<size_t>(slots_[node].second)};
}

template <class Offset>
inline void Tree<Offset>::addNode(uint8_t flags, size_t first, size_t second) {
  flags_.push(flags);
  slots_.push({static_cast<Offset>(first), static_cast<Offset>(second)});
}

template <class Offset>
void Tree<Offset>::reset(std::string_view text, bool keepEscapes) {
  input_ = text;
  keepEscapes_ = keepEscapes;
  spliced_ = false;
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

template <class Offset>
bool Tree<Offset>::parse(std::string_view text, bool keepEscapes) {
  reset(text, keepEscapes);
  Cursor in{text.data(), text.data() + text.size()};
  std::vector<size_t> open;  // containers being read, innermost last
  in.skipSpace();
  if (!parseFrom(in, open, true)) return false;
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
  if (!beginElement(in, open) || !parseFrom(in, open, true)) return std::nullopt;
  return ElementsRead{static_cast<size_t>(in.p - 1 - text.data()), depthReached_};
}

template <class Offset>
const std::atomic<const char*> Tree<Offset>::kNowhere{nullptr};

template <class Offset>
void Tree<Offset>::spliceAt(const std::atomic<const char*>* at, SpliceWait wait) {
  spliceAt_ = at;
  waitForSplice_ = std::move(wait);
}

// Reads values until the containers open on entry are closed, or the one
// value when none is; in.p is then just past the closing bracket, or past the
// value and the spaces after it.
template <class Offset>
bool Tree<Offset>::parseFrom(Cursor& in, std::vector<size_t>& open, bool wantValue) {
  for (;;) {
    if (wantValue) {
      if (in.atEnd()) return false;
      char c = *in.p;
      if (c != '[' && c != '{') {
        if (!parseValue(in, open.size())) return false;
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
      wantValue = in.p != spliceAt_->load(std::memory_order_acquire) || kind(top) != Array ||
                  !splice(in, open.size());
      continue;
    }
    if (c != (kind(top) == Object ? '}' : ']')) return false;
    slots_[top].first = static_cast<Offset>(flags_.size());
    open.pop_back();
    if (open.empty()) return true;
  }
}

// At the place spliceAt named, found to start an array element: true when
// the elements from there on were read elsewhere, and are now one Spliced
// node with in.p on the array's ']'. A nesting too deep for the whole text
// leaves the parse to fail, as reading them here would.
template <class Offset>
bool Tree<Offset>::splice(Cursor& in, size_t depth) {
  spliceAt_ = &kNowhere;
  std::optional<ElementsRead> read = waitForSplice_(depth);
  if (!read) return false;
  if (depth - 1 + read->depth > kMaxDepth) {
    in.p = in.end;  // nothing left to read: the parse fails
    return true;
  }
  addNode(Spliced, flags_.size() + 1, 0);
  spliced_ = true;
  in.p += read->length;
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
[[gnu::always_inline]] inline bool Tree<Offset>::parseValue(Cursor& in, size_t) {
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

namespace {

struct Member {
  uint64_t prefix;  // the key's first eight bytes, big-endian, zero-padded
  size_t node;      // the key's node; the value follows it
};

// bufferEnd: where the key's buffer ends, so whether eight bytes can be read.
uint64_t keyPrefix(std::string_view key, const char* bufferEnd) {
  uint64_t prefix = 0;
  if (bufferEnd - key.data() >= 8) {
    std::memcpy(&prefix, key.data(), 8);
  } else {
    std::memcpy(&prefix, key.data(), std::min<size_t>(key.size(), 8));
  }
  if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
  // Bytes past the key count as zero.
  return key.size() >= 8 ? prefix : prefix & ~(~uint64_t{0} >> (8 * key.size()));
}

// Byte order of keys, then reading order; the prefixes settle most pairs
// without looking at the keys themselves.
template <class Offset>
struct MemberOrder {
  const Tree<Offset>& tree;
  bool operator()(const Member& a, const Member& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int order = tree.text(a.node).compare(tree.text(b.node));
    return order != 0 ? order < 0 : a.node < b.node;
  }
  bool sameKey(const Member& a, const Member& b) const {
    return a.prefix == b.prefix && tree.text(a.node) == tree.text(b.node);
  }
};

// Sorts members by key and drops all but the last of equal keys.
template <class Offset>
void sortMembers(std::vector<Member>& members, size_t begin, const Tree<Offset>& tree) {
  MemberOrder<Offset> before{tree};
  auto first = members.begin() + static_cast<std::ptrdiff_t>(begin);
  if (members.end() - first <= 16) {  // most objects: insertion sort, which keeps reading order
    for (auto it = first + 1; it < members.end(); ++it) {
      Member m = *it;
      auto hole = it;
      for (; hole > first && before(m, *(hole - 1)); --hole) *hole = *(hole - 1);
      *hole = m;
    }
  } else {
    std::sort(first, members.end(), before);
  }
  // Equal keys now stand together in reading order: the last one stays.
  auto same = [&before](const Member& a, const Member& b) { return before.sameKey(a, b); };
  auto out = std::adjacent_find(first, members.end(), same);
  if (out == members.end()) return;
  for (auto it = out + 1; it != members.end(); ++it) {
    if (it + 1 != members.end() && same(*it, *(it + 1))) continue;
    *out++ = *it;
  }
  members.erase(out, members.end());
}

// Bytes the writer may store past what it writes: short runs are copied in
// whole 16-byte blocks.
constexpr size_t kSlack = 32;

void copy16(char* d, const char* s) {
#ifdef __SSE2__
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
#else
  std::memcpy(d, s, 16);
#endif
}

// Copies n bytes to d, which has kSlack bytes of room beyond them; a short
// run with that much readable after it in its buffer is copied as two blocks.
inline void copyRun(char* d, const char* s, size_t n, const char* bufferEnd) {
  if (n <= kSlack && bufferEnd - s >= static_cast<ptrdiff_t>(kSlack)) {
    copy16(d, s);
    copy16(d + 16, s + 16);
  } else {
    std::memcpy(d, s, n);
  }
}

// The text being produced, written by pointer into out; out's size runs
// ahead of what is written, as room. The room expected is reserved at once
// but filled in (zeroed) a step at a time, so that memory is touched only as
// the text reaches it: each page first touched costs a fault.
class Output {
 public:
  Output(std::string& out, const Emit& emit, size_t expected) : out_(out), emit_(emit) {
    size_t used = out.size();
    out_.reserve(used + expected + kSlack);
    out_.resize(used + std::min(expected, kStep) + kSlack);
    at(used);
  }
  // Room for n more bytes and kSlack beyond; valid until the next call.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - next_) < n + kSlack) grow(n);
    return next_;
  }
  void commit(char* end) { next_ = end; }
  // Puts a short text that has kSlack readable bytes after it.
  void putPadded(const char* s, size_t n) {
    char* d = room(n);
    for (size_t i = 0; i < n; i += 16) copy16(d + i, s + i);
    next_ += n;
  }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    next_ += s.size();
  }
  void put(char c) { *room(1) = c, ++next_; }
  // Puts a long text, handing it to the emit as it stands where there is one.
  void putLarge(std::string_view s) {
    if (!emit_) return put(s);
    emitPending();
    for (size_t at = 0; at < s.size(); at += kChunk) emit_(s.substr(at, kChunk));
  }
  // Hands a full chunk to the emit, or everything once the text is complete.
  void flush(bool done) {
    if (emit_ && (done || used() >= kChunk)) emitPending();
    if (done) out_.resize(used());
  }

 private:
  size_t used() const { return static_cast<size_t>(next_ - out_.data()); }
  void emitPending() {
    if (used() > 0) emit_(std::string_view(out_.data(), used()));
    next_ = out_.data();
  }
  void at(size_t used) {
    next_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  void grow(size_t n) {
    size_t before = used();
    out_.resize(before + n + kSlack + kStep);
    at(before);
  }
  static constexpr size_t kStep = size_t{16} << 10;
  std::string& out_;
  const Emit& emit_;
  char* next_;
  char* end_;
};

// Writes a string that needs escapes, and returns where it ends.
template <class Offset>
[[gnu::noinline]] char* writeEscaped(Output& out, const Tree<Offset>& tree, size_t node) {
  std::string_view text = tree.text(node);
  char* room = out.room(escapedRoom(text.size()) + 2);
  return tree.escapesKept(node) ? writeEscapedString(room, text, tree.bufferEnd(node))
                                : writeValidString(room, text, tree.bufferEnd(node));
}

// Writes a string value, or a key followed by ": ".
template <class Offset>
inline void writeString(Output& out, const Tree<Offset>& tree, size_t node, bool key = false) {
  char* d;
  if (tree.needsEscape(node)) {
    d = writeEscaped(out, tree, node);
  } else {
    std::string_view text = tree.text(node);
    d = out.room(text.size() + 4);
    *d++ = '"';
    copyRun(d, text.data(), text.size(), tree.bufferEnd(node));
    d += text.size();
    *d++ = '"';
  }
  if (key) {
    d[0] = ':';
    d[1] = ' ';
    d += 2;
  }
  out.commit(d);
}

// Writes the elements of an array that another writer wrote whole as
// nested depth - 1 deep, "[\n    a,\n    b\n  ]" for depth 2: without the
// brackets and the line breaks around them.
void writeSpliced(Output& out, std::string_view array, size_t depth) {
  size_t open = 2 + 2 * depth, close = 2 + 2 * (depth - 1);
  out.putLarge(array.substr(open, array.size() - open - close));
}

}  // namespace

template <class Offset>
void writeIndented(const Tree<Offset>& tree, std::string& out, const Emit& emit,
                   const SplicedText& spliced, size_t depth) {
  using T = Tree<Offset>;
  struct Frame {
    size_t container;
    size_t cursor;  // next element node (arrays) or index in members (objects)
    size_t remaining;
    size_t membersBegin;
  };
  std::vector<Frame> stack;
  std::vector<Member> members;
  std::string indent = ",\n";  // a comma, a line break and spaces, with kSlack to spare
  // Room for the whole text, or with an emit for a chunk and what may pass it.
  size_t whole = tree.inputSize() + tree.inputSize() / 2 + 64;
  Output output(out, emit, emit ? std::min(2 * kChunk, whole) : whole);
  // Starts a line at the given level, after a comma with `comma`.
  auto newline = [&](size_t level, bool comma = false) {
    size_t size = 2 + 2 * (depth + level);
    if (indent.size() < size + kSlack) indent.resize(size + 2 * kSlack, ' ');
    output.putPadded(indent.data() + !comma, size - !comma);
  };
  // Writes the key of the frame's next member (if an object) and returns the
  // node of the next value.
  auto nextElement = [&](Frame& frame) {
    --frame.remaining;
    if (tree.kind(frame.container) == T::Array) {
      size_t node = frame.cursor;
      frame.cursor = tree.next(node);
      return node;
    }
    size_t key = members[frame.cursor++].node;
    writeString(output, tree, key, true);
    return key + 1;
  };
  size_t node = 0;
  for (;;) {
    auto kind = tree.kind(node);
    switch (kind) {
      case T::Null:
        output.put("null");
        break;
      case T::False:
        output.put("false");
        break;
      case T::True:
        output.put("true");
        break;
      case T::Number: {
        std::string_view text = tree.text(node);
        char* d = output.room(text.size());
        copyRun(d, text.data(), text.size(), tree.bufferEnd(node));
        output.commit(d + text.size());
        break;
      }
      case T::String:
        writeString(output, tree, node);
        break;
      case T::Spliced:
        writeSpliced(output, spliced(), stack.size());
        break;
      case T::Array:
      case T::Object: {
        output.put(kind == T::Array ? '[' : '{');
        Frame frame{node, node + 1, tree.count(node), members.size()};
        if (kind == T::Object) {
          for (size_t key = node + 1, i = 0; i < frame.remaining; ++i, key = tree.next(key + 1)) {
            std::string_view text = tree.text(key);
            members.push_back({keyPrefix(text, tree.bufferEnd(key)), key});
          }
          sortMembers(members, frame.membersBegin, tree);
          frame.cursor = frame.membersBegin;
          frame.remaining = members.size() - frame.membersBegin;
        }
        if (frame.remaining == 0) {
          output.put(kind == T::Array ? ']' : '}');
          break;
        }
        stack.push_back(frame);
        newline(stack.size());
        node = nextElement(stack.back());
        continue;
      }
    }
    // The value is written: continue with the innermost open container.
    while (!stack.empty() && stack.back().remaining == 0) {
      Frame& done = stack.back();
      members.resize(done.membersBegin);
      bool array = tree.kind(done.container) == T::Array;
      stack.pop_back();
      newline(stack.size());
      output.put(array ? ']' : '}');
    }
    output.flush(stack.empty());
    if (stack.empty()) return;
    newline(stack.size(), true);
    node = nextElement(stack.back());
  }
}

template class Tree<uint32_t>;
template class Tree<uint64_t>;
template void writeIndented(const Tree<uint32_t>&, std::string&, const Emit&, const SplicedText&,
                            size_t);
template void writeIndented(const Tree<uint64_t>&, std::string&, const Emit&, const SplicedText&,
                            size_t);

}  // namespace client::jsontext
