// The reader behind readJson and indentJson: one pass over the text into a
// flat preorder array of nodes (no allocation per node, no recursion), and
// the re-indenting writer that walks it with an explicit stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace client::jsontext {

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

  Kind kind(size_t node) const { return static_cast<Kind>(flags_[node] & kKindMask); }
  bool needsEscape(size_t node) const { return flags_[node] & kNeedsEscape; }
  bool escapesKept(size_t node) const { return flags_[node] & kEscapesKept; }
  // String: the decoded bytes (or the escaped text when escapesKept); number:
  // its compact text.
  std::string_view text(size_t node) const;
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
  std::string arena_;  // decoded strings and reformatted numbers
  std::vector<uint8_t> flags_;
  std::vector<Slot> slots_;
};

// Receives the re-indented text piece by piece; empty means "keep it all in out".
using Emit = std::function<void(std::string_view)>;

// Appends the tree's value re-indented with two spaces per level. With an
// emit, out is handed over and emptied whenever it holds about kChunk bytes,
// and once more at the end, so the whole text is never held at once.
template <class Offset>
void writeIndented(const Tree<Offset>& tree, std::string& out, const Emit& emit = {});

// Size of the pieces writeIndented hands to an emit.
inline constexpr size_t kChunk = 1 << 16;

// Nesting limit of arrays and objects.
inline constexpr size_t kMaxDepth = 10000;

}  // namespace client::jsontext
