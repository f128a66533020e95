// Dispatch: puts the layer's own commands in place, finds the command that the
// words name, parses its flags, runs the checks in their fixed order and then
// its action, or prints help or the error.
#pragma once

#include <cstdio>
#include <string>

#include "cli/command.h"

namespace cli {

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

// What dispatch does to the tree before finding: attaches the designated help
// command as the root's last child, then runs the root's tree steps in the
// order they were added.
void prepareTree(Cmd& root, const Args& words);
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
