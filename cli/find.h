// Finding: which command the words of a command line name, and which words
// are left for it. Nothing is parsed or run here.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "text/failure.h"

namespace cli {

// A command found for a word list, with the words left after removing the
// command words.
struct Found {
  Cmd* cmd = nullptr;
  Args rest;
};

// Walks the command words of words from root down. Fails with "unknown command
// ..." and its suggestion block when the root is left with a word it has no
// child for.
text::Result<Found> findCommand(Cmd& root, const Args& words);

// The command words of words, with respect to a command whose effective flag
// table is flags, are the words that are neither flags nor values of flags
// that take one. Index of the first command word, or words.size() when there
// is none.
size_t firstCommandWord(const FlagTable& flags, const Args& words);
// words without the first occurrence of the command word word.
Args removeCommandWord(const FlagTable& flags, const Args& words, std::string_view word);

}  // namespace cli
