// Writing answers to standard output. A failed write comes back as a value
// naming what was lost and why; the program decides what to print about it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// An answer that could not be written in full.
struct WriteFailure {
  std::string what;  // what was being written: "the help", "the completion script"
  int error = 0;     // the errno of the failed write or flush
};

// Writes all of text to out and flushes it; what names the text in a failure.
std::optional<WriteFailure> writeAnswer(std::FILE* out, std::string_view text,
                                        std::string_view what);

// The last check of a run: flushes out and looks for a write that failed
// earlier on it, whoever made it. what names the output in a failure.
std::optional<WriteFailure> finishOutput(std::FILE* out, std::string_view what);

}  // namespace cli
