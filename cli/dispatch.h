// Dispatch: puts the layer's own commands in place, finds the command that the
// words name, parses its flags, runs the checks in their fixed order and then
// its action, or prints help or the error.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/output.h"

namespace cli {

// Gives cmd the boolean help flag ("help", shorthand 'h') unless its effective
// table has a flag of that name; returns the flag named "help". Idempotent.
FlagDef* addHelpFlag(Cmd& cmd);

// How a dispatch ended.
struct Outcome {
  enum Kind { ActionRan, Help, FindingError, ExecutionError } kind = ActionRan;
  Cmd* cmd = nullptr;                // the found command (the root after a finding error)
  std::string message;               // the error message of an error
  bool actionFailed = false;         // the action returned Reported or WriteFailed
  std::optional<WriteFailure> lost;  // the action's answer that could not be written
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

// How a run ended for the program that called dispatch.
struct Dispatched {
  // False when the process should end with status 1: a finding or execution
  // error, an action that returned Reported, Error or WriteFailed, or help
  // that could not be written.
  bool ok = true;
  // The help or the action's answer that could not be written to standard
  // output; nothing was printed about it, the caller decides what to say.
  std::optional<WriteFailure> lost;
};

// Runs once per process; prints help and command-line errors itself. A failed
// write of an error report to the error stream goes unreported: there is no
// other place to say so.
Dispatched dispatch(Cmd& root, const Args& words, const Streams& streams);
Dispatched dispatch(Cmd& root, const Args& words);

}  // namespace cli
