// Re-indenting a whole body: parse, then write. A large body is shared with
// a second thread, which reads and writes the last part of a long array
// while this one does the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "client/json_tree.h"

namespace client::jsontext {

// Bodies from this size on are worth a second thread: below it, starting
// one (about 0.1 ms) and finding where it starts take much of what it saves.
inline constexpr size_t kTwoThreadBody = size_t{512} << 10;

// Appends body re-indented to out, or hands it to emit piece by piece as
// writeIndented does; false (and nothing written) when body is not exactly
// one JSON value.
template <class Offset>
bool reindent(std::string_view body, std::string& out, const Emit& emit);

}  // namespace client::jsontext
