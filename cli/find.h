// Finding: which command the words of a command line name, and which words
// are left for it. Nothing is parsed or run here.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"

namespace cli {

// A command found for a word list, with the words left after removing the
// command words; error is set (and cmd is the root) when finding failed.
struct FindResult {
  Cmd* cmd = nullptr;
  Args rest;
  std::string error;  // "unknown command ..." with its suggestion block
  bool ok() const { return error.empty(); }
};

// Walks the command words of words from root down.
FindResult findCommand(Cmd& root, const Args& words);

// The command words of words with respect to a command whose effective flag
// table is flags: words that are neither flags nor values of flags that take one.
Args commandWords(const FlagTable& flags, const Args& words);
// Index of the first command word, or words.size() when there is none.
size_t firstCommandWord(const FlagTable& flags, const Args& words);
// words without the first occurrence of the command word word, scanning as
// commandWords does.
Args removeCommandWord(const FlagTable& flags, const Args& words, std::string_view word);

}  // namespace cli
