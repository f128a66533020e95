// What the command line prints about itself: help, usage, the aligned flag
// lines, the report of a command line that cannot be carried out, and the
// line about an answer that standard output did not take. The texts are built
// from the command tree; the streams are handed in.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/output.h"
#include "text/failure.h"

namespace cli {

// The help text: the long (else short) text and an empty line, then the usage
// text when the command is runnable or has children.
std::string helpText(const Cmd& cmd);
// Writes the help text to out; the failure when it could not be written.
text::Result<void> printHelp(const Cmd& cmd, std::FILE* out);

// "Usage:" and the sections that follow it; ends with a line feed.
std::string usageText(const Cmd& cmd);
// One aligned line per flag, in name order, each ending with a line feed.
std::string flagLines(const FlagTable& flags);
// The word shown after a flag's name: "int", "string", "strings", "" for a boolean.
const char* typeWord(FlagKind kind);
// What a flag line says of a flag: its usage, and its default unless that is
// its kind's zero value ("Limit (default 20)", "Sort (default \"new\")").
std::string flagDescription(const FlagDef& flag);
// The line under "Usage:" for a runnable command: the parent's command path and
// the use line, then " [flags]" when flags apply ("tool group view <id> [flags]").
std::string invocationLine(const Cmd& cmd);

enum class FailureKind {
  Finding,    // an unknown command word at the root: the error and a hint
  Execution,  // the selected command failed: the error and its usage
};
// The error report, as written to standard error.
std::string failureText(FailureKind kind, std::string_view message, const Cmd& cmd);
// Writes the error report to err.
void reportFailure(FailureKind kind, std::string_view message, const Cmd& cmd, std::FILE* err);

// Writes the message of an answer that standard output did not take (a
// failure of writeAnswer or finishOutput) and a line feed to err. A reader
// that has gone away (a closed pipe) already knows: then nothing is written,
// as when the signal of a closed pipe ends a program.
void reportLostOutput(const text::Failure& lost, std::FILE* err);

}  // namespace cli
