// Choosing where a second thread starts on a large body: a quick scan that
// follows strings and brackets 64 bytes at a time and checks nothing else.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace json {

// An array element to start from, and the nesting there (the array
// counting: 1 in a top-level array).
struct ElementSplit {
  size_t at;
  size_t depth;
};

// The first element past `from` of the outermost array open at `from`;
// empty when no array is open there, or it ends first. Only the text from
// `from` on is read, from its end down. On text that is not JSON the answer
// may be anywhere: the parse that splices there checks it.
std::optional<ElementSplit> findElementSplit(std::string_view text, size_t from);

}  // namespace json
