// The indenting writer: a read tree written out with two spaces per level,
// object members in byte order of their keys and the last of equal keys kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace json {

// Spaces per level of nesting.
inline constexpr size_t kIndentWidth = 2;

// Receives the re-indented text piece by piece; empty means "keep it all in out".
using Emit = std::function<void(std::string_view)>;

// The last elements of one array, left out of the tree by a parse with
// stops and written by another writeIndented from the tree of a
// parseElements, nested one level less deep than the elements are: the
// seam of the two-thread re-indenter (json/fast/two_threads.h).
struct WrittenElsewhere {
  size_t array;  // the array's node
  // Their array as that writer wrote it, waiting for it if need be.
  std::function<std::string_view()> text;
};

// Appends the tree's value re-indented. With an emit, out is handed over and
// emptied whenever it holds about kChunk bytes, and once more at the end, so
// the whole text is never held at once. With a depth, the value is written as
// if nested that deep: every line break is followed by kIndentWidth more
// spaces per level. With elsewhere, its elements follow the array's own.
template <class Offset>
void writeIndented(const Tree<Offset>& tree, std::string& out, const Emit& emit = {},
                   size_t depth = 0, const WrittenElsewhere* elsewhere = nullptr);

// Size of the pieces writeIndented hands to an emit.
inline constexpr size_t kChunk = 1 << 16;

}  // namespace json
