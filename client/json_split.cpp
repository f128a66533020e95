#include "client/json_split.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/json_tree.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace client::jsontext {

namespace {

constexpr size_t kBlock = 64;

bool isJsonSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Bytes of one block by what they are, bit i for byte i. Brackets are all
// four of '[' ']' '{' '}'; commas are only looked for when asked.
struct BlockMasks {
  uint64_t quote = 0, backslash = 0, bracket = 0, comma = 0;
};

// True for '[' and '{' among the brackets: 0x5B and 0x7B have bit 1 set,
// 0x5D and 0x7D do not.
bool isOpener(char bracket) {
  return bracket & 2;
}

#ifdef __SSE2__
template <bool commas>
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
    if (commas) m.comma |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
  }
  return m;
}
#else
template <bool commas>
BlockMasks classify(const char* p) {
  BlockMasks m;
  for (size_t i = 0; i < kBlock; ++i) {
    uint64_t bit = uint64_t{1} << i;
    char c = p[i];
    if (c == '"') m.quote |= bit;
    if (c == '\\') m.backslash |= bit;
    if (c == '[' || c == '{' || c == ']' || c == '}') m.bracket |= bit;
    if (commas && c == ',') m.comma |= bit;
  }
  return m;
}
#endif

// Bit i becomes the xor of bits 0 to i: set from an opening quote up to
// (not including) its closing one.
uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x ^ (x << 32);
}

// Follows strings from block to block and tells which bytes lie outside them.
class StringTracker {
 public:
  // Mask of the bytes of the next block that are outside strings (quotes
  // themselves aside).
  uint64_t outside(const BlockMasks& m) {
    uint64_t quotes = m.quote & ~escaped(m.backslash);
    uint64_t inside = prefixXor(quotes) ^ (inString_ ? ~uint64_t{0} : 0);
    inString_ = inside >> 63;
    return ~inside & ~quotes;
  }

 private:
  // Bytes escaped by a backslash, itself not escaped. Backslashes are rare,
  // so they are taken one by one.
  uint64_t escaped(uint64_t backslash) {
    uint64_t escaped = escapeFirst_ ? 1 : 0;
    uint64_t pending = backslash & ~escaped;
    escapeFirst_ = false;
    while (pending != 0) {
      int i = __builtin_ctzll(pending);
      if (i == 63) {
        escapeFirst_ = true;
        break;
      }
      escaped |= uint64_t{2} << i;
      pending &= ~(uint64_t{3} << i);
    }
    return escaped;
  }

  bool inString_ = false;
  bool escapeFirst_ = false;  // the last block ended in an escaping backslash
};

}  // namespace

std::optional<ElementSplit> findElementSplit(std::string_view text, size_t from) {
  StringTracker strings;
  std::vector<char> open;  // the brackets open so far
  size_t level = 0;        // open.size() directly inside the chosen array, once chosen
  char last[kBlock];
  for (size_t base = 0; base < text.size(); base += kBlock) {
    const char* block = text.data() + base;
    if (text.size() - base < kBlock) {
      std::memset(last, ' ', kBlock);
      std::memcpy(last, block, text.size() - base);
      block = last;
    }
    bool pastFrom = base + kBlock > from;
    BlockMasks m = pastFrom ? classify<true>(block) : classify<false>(block);
    uint64_t outside = strings.outside(m);
    uint64_t brackets = m.bracket & outside;
    for (uint64_t events = brackets | (m.comma & outside); events != 0; events &= events - 1) {
      int i = __builtin_ctzll(events);
      uint64_t bit = uint64_t{1} << i;
      if ((brackets & bit) && isOpener(block[i])) {
        if (open.size() == kMaxDepth) return std::nullopt;
        open.push_back(block[i]);
      } else if (brackets & bit) {
        if (open.size() == level || open.empty()) return std::nullopt;
        open.pop_back();
      } else if (base + i >= from) {
        if (level == 0) {
          auto array = std::find(open.begin(), open.end(), '[');
          if (array == open.end()) return std::nullopt;
          level = static_cast<size_t>(array - open.begin()) + 1;
        }
        if (open.size() == level) {
          size_t start = base + i + 1;
          while (start < text.size() && isJsonSpace(text[start])) ++start;
          if (start == text.size()) return std::nullopt;
          return ElementSplit{start, level};
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace client::jsontext
