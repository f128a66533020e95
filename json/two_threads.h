// Re-indenting a large body on two threads: a second thread on another
// processor reads and writes the last part of a long array while this one
// reads and writes the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/indent_writer.h"

namespace json {

// Bodies from this size on are worth a second thread: below it, starting
// one (about 0.1 ms) and finding where it starts take much of what it saves.
inline constexpr size_t kTwoThreadBody = size_t{512} << 10;

enum class TwoThreads {
  Written,            // body was one JSON value, and it is written
  NotOneValue,        // body is not exactly one JSON value: nothing is written
  NoSecondProcessor,  // no second thread could be had: nothing is done
};

// How the first thread treats the second one's scan for where it starts.
enum class ScanWait {
  Never,   // it reads on past an element whose start is not known yet
  Always,  // it waits for the answer: the second thread's share is taken
           // even on a body too small for it to start in time (tests, fuzzing)
};

// Appends body re-indented to out, or hands it to emit piece by piece, as
// writeIndented does, the same text as one thread writes.
template <class Offset>
TwoThreads reindentOnTwoThreads(std::string_view body, std::string& out, const Emit& emit,
                                ScanWait wait = ScanWait::Never);

}  // namespace json
