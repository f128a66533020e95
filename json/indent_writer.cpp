#include "json/indent_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "json/string_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace json {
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
  // Nothing to order; and with no member yet the vector may have no storage
  // to step through.
  if (members.size() - begin < 2) return;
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
// nested level - 1 deep, "[\n    a,\n    b\n  ]" for level 2: without the
// brackets and the line breaks and indentation around them.
void writeElements(Output& out, std::string_view array, size_t level) {
  size_t open = 2 + kIndentWidth * level, close = 2 + kIndentWidth * (level - 1);
  out.putLarge(array.substr(open, array.size() - open - close));
}

}  // namespace

template <class Offset>
void writeIndented(const Tree<Offset>& tree, std::string& out, const Emit& emit, size_t depth,
                   const WrittenElsewhere* elsewhere) {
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
    size_t size = 2 + kIndentWidth * (depth + level);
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
      if (elsewhere && done.container == elsewhere->array) {
        newline(stack.size(), true);
        writeElements(output, elsewhere->text(), depth + stack.size());
        elsewhere = nullptr;
      }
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

template void writeIndented(const Tree<uint32_t>&, std::string&, const Emit&, size_t,
                            const WrittenElsewhere*);
template void writeIndented(const Tree<uint64_t>&, std::string&, const Emit&, size_t,
                            const WrittenElsewhere*);

}  // namespace json
