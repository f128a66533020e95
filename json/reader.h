// The strict reader: one pass over JSON text into a flat preorder array of
// nodes (no allocation per node, no recursion). readJson turns the nodes into
// a Value; the indenting writer writes them out as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fast/raw_array.h"

namespace json {

// Nesting limit of arrays and objects.
inline constexpr size_t kMaxDepth = 10000;

// Texts below this size keep every offset of a tree, arena included, within
// 32 bits: Tree<uint32_t> reads them, Tree<uint64_t> larger ones.
inline constexpr size_t kSmallBody = std::numeric_limits<uint32_t>::max() / 8;

// The next four are the seam through which the two-thread re-indenter
// (json/fast/two_threads.h) reads one array's last elements apart from the
// rest; one-thread reading never uses them.

// How far parseElements read: the bytes up to the closing ']' and the
// deepest nesting, the array itself counting as 1.
struct ElementsRead {
  size_t length;
  size_t depth;
};

// Where a parse with stops stopped: an array element that follows a comma.
struct ElementStop {
  const char* at;  // where the element starts
  size_t depth;    // the nesting there, the array counting
  size_t array;    // the array's node
};

// What such a parse does next. With elements, it takes them as read
// elsewhere (the text from the stop up to the array's ']'), leaves them out
// of the tree and reads on from the ']'; otherwise it reads the element. It
// then stops at the first element after a comma from `next` on; null: never.
struct StopAnswer {
  std::optional<ElementsRead> elements;
  const char* next = nullptr;
};
using StopFunction = std::function<StopAnswer(const ElementStop&)>;

// Offset is uint32_t for ordinary bodies and uint64_t for huge ones, so the
// common case keeps nodes small.
template <class Offset>
class Tree {
 public:
  enum Kind : uint8_t { Null, False, True, Number, String, Array, Object };
  static constexpr uint8_t kKindMask = 7;
  static constexpr uint8_t kInArena = 8;       // text is in the arena, not in the input
  static constexpr uint8_t kNeedsEscape = 16;  // string text must be escaped when written
  static constexpr uint8_t kEscapesKept = 32;  // string text still holds its backslash escapes

  // Reads text as exactly one JSON value; false when it is not one. With
  // keepEscapes, strings other than keys that hold escapes are left as they
  // stand in the text, for writeEscapedString, instead of being decoded into
  // the arena: less memory, and they are copied once instead of twice.
  bool parse(std::string_view text, bool keepEscapes = false);

  // For the two-thread re-indenter, the next two. Reads like parse, and
  // hands `stop` the first element after a comma of
  // any array that starts at `from` or later, then those its answers name.
  // Elements an answer takes as read elsewhere are checked against the
  // nesting limit, counting from the top of this text, and are not counted
  // in their array's count(): whoever writes the tree adds them.
  bool parse(std::string_view text, bool keepEscapes, const char* from, const StopFunction& stop);

  // Reads text as the elements of an array, up to the ']' that closes it, as
  // if text followed a '['. Node 0 is that array. Empty when it cannot be.
  std::optional<ElementsRead> parseElements(std::string_view text, bool keepEscapes);

  Kind kind(size_t node) const { return static_cast<Kind>(flags_[node] & kKindMask); }
  bool needsEscape(size_t node) const { return flags_[node] & kNeedsEscape; }
  bool escapesKept(size_t node) const { return flags_[node] & kEscapesKept; }
  // String: the decoded bytes (or the escaped text when escapesKept); number:
  // its compact text.
  std::string_view text(size_t node) const {
    const char* base = (flags_[node] & kInArena) ? arena_.data() : input_.data();
    return {base + slots_[node].first, static_cast<size_t>(slots_[node].second)};
  }
  // End of the buffer that text(node) lies in: bytes up to it may be read.
  const char* bufferEnd(size_t node) const {
    return (flags_[node] & kInArena) ? arena_.data() + arena_.size()
                                     : input_.data() + input_.size();
  }
  // Index one past the node's subtree, i.e. its next sibling.
  size_t next(size_t node) const { return kind(node) >= Array ? slots_[node].first : node + 1; }
  // Elements of an array, members of an object (duplicates included).
  size_t count(size_t node) const { return slots_[node].second; }
  // Bytes of the text read.
  size_t inputSize() const { return input_.size(); }

 private:
  struct Slot {
    Offset first;   // text offset, or a container's next sibling
    Offset second;  // text length, or a container's count
  };
  struct Cursor;
  struct Stops;
  void reset(std::string_view text, bool keepEscapes);
  bool parseText(std::string_view text, Stops* stops);
  template <bool kStops>
  bool parseFrom(Cursor& in, std::vector<size_t>& open, bool wantValue, Stops* stops);
  bool stopAt(Cursor& in, const std::vector<size_t>& open, Stops& stops);
  bool parseValue(Cursor& in);
  bool beginElement(Cursor& in, const std::vector<size_t>& open);
  bool parseString(Cursor& in, bool key);
  bool skipEscapedString(Cursor& in, const char* start, const char* escape);
  bool decodeString(Cursor& in, const char* start);
  bool parseNumber(Cursor& in);
  bool parseLiteral(Cursor& in, std::string_view word, Kind kind);
  void addNode(uint8_t flags, size_t first, size_t second);

  std::string_view input_;
  bool keepEscapes_ = false;
  size_t depthReached_ = 0;
  std::string arena_;  // decoded strings and reformatted numbers
  RawArray<uint8_t> flags_;
  RawArray<Slot> slots_;
};

}  // namespace json
