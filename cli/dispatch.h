// Dispatch: puts the layer's own commands in place, finds the command that the
// words name, parses its flags, runs the checks in their fixed order and then
// its action, or prints help or the error.
#pragma once

#include "cli/command.h"
#include "cli/output.h"
#include "text/failure.h"

namespace cli {

// Gives cmd the boolean help flag ("help", shorthand 'h') unless its effective
// table has a flag of that name; returns the flag named "help". Idempotent.
FlagDef* addHelpFlag(Cmd& cmd);

// What dispatch does to the tree before finding: attaches the designated help
// command as the root's last child, then runs the root's tree steps in the
// order they were added.
void prepareTree(Cmd& root, const Args& words);

// Runs once per process. Prints requested help on streams.out, command-line
// errors and the line about output that standard output did not take on
// streams.err; the action prints its own. Fails, and the run is to end with
// status 1, after an error, an action that failed, or output that was lost.
// A failed write of an error report goes unreported: there is no other place
// to say so.
text::Result<void> dispatch(Cmd& root, const Args& words, const Streams& streams);

}  // namespace cli
