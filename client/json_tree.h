// The reader behind readJson and indentJson: one pass over the text into a
// flat preorder array of nodes (no allocation per node, no recursion), and
// the re-indenting writer that walks it with an explicit stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/raw_array.h"

namespace client::jsontext {

// How far parseElements read: the bytes up to the closing ']' and the
// deepest nesting, the array itself counting as 1.
struct ElementsRead {
  size_t length;
  size_t depth;
};

// Offset is uint32_t for ordinary bodies and uint64_t for huge ones, so the
// common case keeps nodes small.
template <class Offset>
class Tree {
 public:
  // Spliced stands in an array for elements another Tree read (see spliceAt).
  enum Kind : uint8_t { Null, False, True, Number, String, Array, Object, Spliced };
  static constexpr uint8_t kKindMask = 7;
  static constexpr uint8_t kInArena = 8;       // text is in the arena, not in the input
  static constexpr uint8_t kNeedsEscape = 16;  // string text must be escaped when written
  static constexpr uint8_t kEscapesKept = 32;  // string text still holds its backslash escapes

  // Reads text as exactly one JSON value; false when it is not one. With
  // keepEscapes, strings other than keys that hold escapes are left as they
  // stand in the text, for writeEscapedString, instead of being decoded into
  // the arena: less memory, and they are copied once instead of twice.
  bool parse(std::string_view text, bool keepEscapes = false);

  // Reads text as the elements of an array, up to the ']' that closes it, as
  // if text followed a '['. Node 0 is that array. Empty when it cannot be.
  std::optional<ElementsRead> parseElements(std::string_view text, bool keepEscapes);

  // Makes the next parse stop where `at` points, if an array element starts
  // there, ask `wait` how far the elements read from there by parseElements
  // reach (given the nesting there, the array counting), and put one Spliced
  // node in their place. Another thread may set `at` while the parse runs;
  // where it is still null, or no element starts there, or wait says there
  // are none for that nesting, the text is read as usual.
  using SpliceWait = std::function<std::optional<ElementsRead>(size_t depth)>;
  void spliceAt(const std::atomic<const char*>* at, SpliceWait wait);
  // True when the last parse put a Spliced node in.
  bool spliced() const { return spliced_; }

  Kind kind(size_t node) const { return static_cast<Kind>(flags_[node] & kKindMask); }
  bool needsEscape(size_t node) const { return flags_[node] & kNeedsEscape; }
  bool escapesKept(size_t node) const { return flags_[node] & kEscapesKept; }
  // String: the decoded bytes (or the escaped text when escapesKept); number:
  // its compact text.
  std::string_view text(size_t node) const;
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
  static const std::atomic<const char*> kNowhere;
  void reset(std::string_view text, bool keepEscapes);
  bool parseFrom(Cursor& in, std::vector<size_t>& open, bool wantValue);
  bool splice(Cursor& in, size_t depth);
  bool parseValue(Cursor& in, size_t depth);
  bool beginElement(Cursor& in, const std::vector<size_t>& open);
  bool parseString(Cursor& in, bool key);
  bool skipEscapedString(Cursor& in, const char* start, const char* escape);
  bool decodeString(Cursor& in, const char* start);
  bool parseNumber(Cursor& in);
  bool parseLiteral(Cursor& in, std::string_view word, Kind kind);
  void addNode(uint8_t flags, size_t first, size_t second);

  std::string_view input_;
  bool keepEscapes_ = false;
  bool spliced_ = false;
  size_t depthReached_ = 0;
  const std::atomic<const char*>* spliceAt_ = &kNowhere;
  SpliceWait waitForSplice_;
  std::string arena_;  // decoded strings and reformatted numbers
  RawArray<uint8_t> flags_;
  RawArray<Slot> slots_;
};

// Receives the re-indented text piece by piece; empty means "keep it all in out".
using Emit = std::function<void(std::string_view)>;

// Gives the text of the elements a Spliced node stands for, waiting for it
// if need be: their array as another writeIndented wrote it from the tree
// of a parseElements, nested one level less deep than the elements are.
using SplicedText = std::function<std::string_view()>;

// Appends the tree's value re-indented with two spaces per level. With an
// emit, out is handed over and emptied whenever it holds about kChunk bytes,
// and once more at the end, so the whole text is never held at once. With a
// depth, the value is written as if nested that deep: every line break is
// followed by two more spaces per level.
template <class Offset>
void writeIndented(const Tree<Offset>& tree, std::string& out, const Emit& emit = {},
                   const SplicedText& spliced = {}, size_t depth = 0);

// Size of the pieces writeIndented hands to an emit.
inline constexpr size_t kChunk = 1 << 16;

// Nesting limit of arrays and objects.
inline constexpr size_t kMaxDepth = 10000;

}  // namespace client::jsontext
