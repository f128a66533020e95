// Dispatch: finds the command that the words name, parses its flags, runs the
// checks in their fixed order and then its action, or prints help or the error.
#pragma once

#include <cstdio>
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

// Walks the command words of words from root down, without parsing or running
// anything.
FindResult findCommand(Cmd& root, const Args& words);

// The command words of words with respect to a command whose effective flag
// table is flags: words that are neither flags nor values of flags that take one.
Args commandWords(const FlagTable& flags, const Args& words);
// Index of the first command word, or words.size() when there is none.
size_t firstCommandWord(const FlagTable& flags, const Args& words);
// words without the first occurrence of the command word word, scanning as
// commandWords does.
Args removeCommandWord(const FlagTable& flags, const Args& words, std::string_view word);

// Gives cmd the boolean help flag ("help", shorthand 'h') unless its effective
// table has a flag of that name; returns the flag named "help". Idempotent.
FlagDef* addHelpFlag(Cmd& cmd);

// How a dispatch ended.
struct Outcome {
  enum Kind { ActionRan, Help, FindingError, ExecutionError } kind = ActionRan;
  Cmd* cmd = nullptr;         // the found command (the root after a finding error)
  std::string message;        // the error message of an error
  bool actionFailed = false;  // the action returned Reported
};

// Steps 1 to 3: the designated help command, the completion request command
// when the words select it, and the completion group.
void attachLayerCommands(Cmd& root, const Args& words);
// Everything but printing: finds, parses, checks and runs the action.
Outcome execute(Cmd& root, const Args& words);

// Where dispatch writes help and errors.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Runs once per process; prints help and command-line errors itself. Returns
// true when the process should end with status 0, false for status 1 (finding
// error, execution error, or an action that returned Reported/Error).
bool dispatch(Cmd& root, const Args& words, const Streams& streams);
bool dispatch(Cmd& root, const Args& words);

}  // namespace cli
