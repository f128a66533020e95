// Where a run writes, and writing its answers. The program's top level hands
// in the process's standard output and standard error (tests and fuzz
// targets hand in memory streams); nothing below it writes to stdout or
// stderr by name.
#pragma once

#include <cstdio>
#include <string_view>

#include "text/failure.h"

namespace cli {

// The two output streams of a run.
struct Streams {
  std::FILE* out;  // results, requested help, completion answers and scripts
  std::FILE* err;  // errors, the usage after an error, the completion request's closing line
};

// Writes all of text to out and flushes it. The failure reads "cannot write
// <what> to standard output: <reason>" and carries the errno; what names the
// text ("the help", "the completion script").
text::Result<void> writeAnswer(std::FILE* out, std::string_view text, std::string_view what);

// The last check of a run: flushes out and looks for a write that failed
// earlier on it, whoever made it; fails as writeAnswer does.
text::Result<void> finishOutput(std::FILE* out, std::string_view what);

}  // namespace cli
