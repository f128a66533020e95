#include "json/fast/split_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace json {
namespace {

constexpr size_t kBlock = 64;

bool isJsonSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Bytes of one block by what they are, bit i for byte i. Brackets are all
// four of '[' ']' '{' '}'.
struct BlockMasks {
  uint64_t quote = 0, backslash = 0, bracket = 0, comma = 0;
};

// True for '[' and '{' among the brackets: 0x5B and 0x7B have bit 1 set,
// 0x5D and 0x7D do not.
bool isOpener(char bracket) {
  return bracket & 2;
}

#ifdef __SSE2__
BlockMasks classify(const char* p) {
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[' ']' '{' '}' are 0x5B 0x5D 0x7B 0x7D: setting bit 5 folds each pair.
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    auto bits = [k](__m128i lanes) {
      return uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lanes))} << (16 * k);
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    m.bracket |= bits(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                   _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))));
    m.comma |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
  }
  return m;
}
#else
BlockMasks classify(const char* p) {
  BlockMasks m;
  for (size_t i = 0; i < kBlock; ++i) {
    uint64_t bit = uint64_t{1} << i;
    char c = p[i];
    if (c == '"') m.quote |= bit;
    if (c == '\\') m.backslash |= bit;
    if (c == '[' || c == '{' || c == ']' || c == '}') m.bracket |= bit;
    if (c == ',') m.comma |= bit;
  }
  return m;
}
#endif

// Bit i becomes the xor of bits 0 to i.
uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x ^ (x << 32);
}

// True when the quote at `quote` is escaped: an odd run of backslashes
// stands right before it.
bool escapedQuote(std::string_view text, size_t quote) {
  size_t run = 0;
  while (run < quote && text[quote - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

bool closes(char opener, char closer) {
  return (opener == '[') == (closer == ']');
}

// The scan goes from the end of the text down to `from`, so that it reads
// only the part the second thread then reads again. The text ends outside
// strings; each quote not escaped switches in or out.
class BackwardScan {
 public:
  explicit BackwardScan(std::string_view text) : text_(text) {}

  // Takes the block at base (padded with spaces past the text's part), the
  // block above it already taken; false when the brackets cannot be JSON.
  bool take(size_t base, const char* block) {
    BlockMasks m = classify(block);
    uint64_t quotes = m.quote;
    uint64_t afterBackslash = (m.backslash << 1) | (base > 0 && text_[base - 1] == '\\');
    for (uint64_t q = quotes & afterBackslash; q != 0; q &= q - 1) {
      int i = __builtin_ctzll(q);
      if (escapedQuote(text_, base + i)) quotes &= ~(uint64_t{1} << i);
    }
    // Byte i is inside a string when an odd number of quotes stands between
    // it and the top of the block, counting whether the top is inside one.
    // That count's parity, for byte 0, is also whether the text just below
    // the block is inside one.
    inString_ = inString_ != (__builtin_popcountll(quotes) % 2 == 1);
    uint64_t inside = prefixXor(quotes) ^ (inString_ ? ~uint64_t{0} : 0);
    uint64_t events = (m.bracket | m.comma) & ~inside & ~quotes;
    while (events != 0) {
      int i = 63 - __builtin_clzll(events);
      events &= ~(uint64_t{1} << i);
      if (!event(base + i, block[i])) return false;
    }
    return true;
  }

  // The first element past `from` of the outermost array open there, once
  // every block from `from` up has been taken.
  std::optional<ElementSplit> split() const {
    auto array = std::find(closers_.begin(), closers_.end(), ']');
    if (array == closers_.end()) return std::nullopt;
    size_t level = static_cast<size_t>(array - closers_.begin()) + 1;
    size_t start = firstComma_[level - 1];
    if (start == kNone) return std::nullopt;
    ++start;
    while (start < text_.size() && isJsonSpace(text_[start])) ++start;
    if (start == text_.size()) return std::nullopt;
    return ElementSplit{start, level};
  }

 private:
  static constexpr size_t kNone = ~size_t{0};

  bool event(size_t at, char c) {
    if (c == ',') {
      if (!firstComma_.empty()) firstComma_.back() = at;
    } else if (!isOpener(c)) {
      if (closers_.size() == kMaxDepth) return false;
      closers_.push_back(c);
      firstComma_.push_back(kNone);
    } else {
      if (closers_.empty() || !closes(c, closers_.back())) return false;
      closers_.pop_back();
      firstComma_.pop_back();
    }
    return true;
  }

  std::string_view text_;
  bool inString_ = false;           // just above the blocks taken
  std::vector<char> closers_;       // of the containers open there, outermost first
  std::vector<size_t> firstComma_;  // lowest comma seen directly inside each
};

}  // namespace

std::optional<ElementSplit> findElementSplit(std::string_view text, size_t from) {
  if (from >= text.size()) return std::nullopt;
  BackwardScan scan(text);
  char last[kBlock];
  for (size_t top = text.size(); top > from;) {
    size_t base = top - from >= kBlock ? top - kBlock : from;
    size_t n = top - base;
    const char* block = text.data() + base;
    if (n < kBlock) {
      std::memset(last, ' ', kBlock);
      std::memcpy(last, block, n);
      block = last;
    }
    if (!scan.take(base, block)) return std::nullopt;
    top = base;
  }
  return scan.split();
}

}  // namespace json
