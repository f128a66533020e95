// The speed machinery of the JSON text form, and its one entry point.
//
// json/ holds the text form as its rules define it: value, reader,
// read_json, the compact and indent writers, reindent, number and string
// text. This folder holds what exists only for speed; none of it changes a
// byte of what is read or written. What each piece buys is the time the
// whole process of bench/json_indent took without it, on the generated API
// bodies of 1, 20 and 200 MB, over the time with it:
//  - reindentOnTwoThreads, below, which reindent.cpp calls for a body of
//    kTwoThreadBody or more: a helper thread on another processor
//    (helper_thread.h) finds an element past the middle of the outermost
//    long array with a block scan from the end (split_scan.h), then reads
//    and writes the elements from there on, and hands each result over
//    (handoff.h); this thread reads and writes the rest and splices them
//    in, through the seams reader.h (a parse with stops, parseElements) and
//    indent_writer.h (WrittenElsewhere) keep for it: 1.1, 1.3 and 1.6.
//  - Leaf helpers of the reader and writers: sse2_blocks.h, sixteen bytes
//    at a time through strings with their UTF-8 checks (1.35, 1.6 and 1.7,
//    with the other 16-byte loops of json/); huge_pages.h, one page fault
//    per 2 MiB of a large tree (1.0, 1.07 and 1.12); raw_array.h, node
//    arrays that add an element with a compare and a store (1.0, 1.04 and
//    1.04 against std::vector).
// How it is checked: the fuzz target fuzz/json_target.cpp holds every path
// (one thread and two, either tree offset, escapes kept or decoded, the
// splice at any element, whole or streamed) against the plain reader and
// writer of fuzz/json_reference.cpp, byte for byte (what it found is kept
// in fuzz/regressions/json/, replayed by make test), and the tests beside
// each file here pin what it reaches only rarely: bodies large enough for
// two threads, errors on either side of the split, the nesting limit
// counted from the top, quotes and backslashes across block edges.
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

// Re-indenting a large body on two threads: a second thread on another
// processor reads and writes the last part of a long array while this one
// reads and writes the rest. Appends body re-indented to out, or hands it to
// emit piece by piece, as writeIndented does, the same text as one thread
// writes.
template <class Offset>
TwoThreads reindentOnTwoThreads(std::string_view body, std::string& out, const Emit& emit,
                                ScanWait wait = ScanWait::Never);

}  // namespace json
