#include "cli/dispatch.h"

#include "cli/find.h"
#include "cli/help.h"

namespace cli {

FlagDef* addHelpFlag(Cmd& cmd) {
  if (FlagDef* existing = cmd.findFlag("help")) return existing;
  const std::string name = cmd.name();
  FlagDef& help =
      cmd.flags().addBool("help", false, "help for " + (name.empty() ? "this command" : name), 'h');
  return &help.setAddedByLayer();
}

void prepareTree(Cmd& root, const Args& words) {
  root.attachHelpCommand();
  for (const Cmd::TreeStep& step : root.treeSteps()) step(root, words);
}

namespace {

// How the command line of a run came out.
struct Outcome {
  enum Kind { ActionRan, Help, FindingError, ExecutionError } kind = ActionRan;
  Cmd* cmd = nullptr;  // the found command (the root after a finding error)
  // The message of an error; what the action returned after it ran.
  text::Result<void> result;
};

Outcome executionError(Cmd& cmd, text::Failure failure) {
  return {Outcome::ExecutionError, &cmd, std::move(failure)};
}

text::Result<void> requiredFlagsGiven(const Cmd& cmd) {
  std::string names;
  for (const FlagDef* flag : cmd.effectiveFlags().sorted()) {
    if (!flag->required() || flag->changed()) continue;
    if (!names.empty()) names += ", ";
    names += "\"" + flag->name() + "\"";
  }
  if (names.empty()) return {};
  return text::Failure{"required flag(s) " + names + " not set"};
}

// Everything but printing help and errors: finds, parses, runs the checks in
// their fixed order, then the action with streams.
Outcome execute(Cmd& root, const Args& words, const Streams& streams) {
  text::Result<Found> found = findCommand(root, words);
  if (!found.ok()) return {Outcome::FindingError, &root, std::move(found).failure()};
  Cmd& cmd = *found->cmd;
  FlagDef* help = addHelpFlag(cmd);
  Args positional = std::move(found->rest);
  if (!cmd.flagParsingDisabled()) {
    FlagTable flags = cmd.effectiveFlags();
    text::Result<Args> parsed = flags.parse(positional);
    if (!parsed.ok()) return executionError(cmd, std::move(parsed).failure());
    positional = std::move(parsed).value();
  }
  if (help->kind() == FlagKind::Bool && help->boolValue()) return {Outcome::Help, &cmd, {}};
  if (!cmd.runnable()) return {Outcome::Help, &cmd, {}};
  if (text::Result<void> checked = checkArgs(cmd.argCheck(), cmd, positional); !checked.ok()) {
    return executionError(cmd, std::move(checked).failure());
  }
  if (!cmd.flagParsingDisabled()) {
    if (text::Result<void> given = requiredFlagsGiven(cmd); !given.ok()) {
      return executionError(cmd, std::move(given).failure());
    }
  }
  return {Outcome::ActionRan, &cmd, cmd.action()(cmd, positional, streams)};
}

}  // namespace

text::Result<void> dispatch(Cmd& root, const Args& words, const Streams& streams) {
  prepareTree(root, words);
  Outcome outcome = execute(root, words, streams);
  switch (outcome.kind) {
    case Outcome::ActionRan:
      if (!outcome.result.ok()) return outcome.result;  // the action has said why
      break;
    case Outcome::Help:
      if (text::Result<void> printed = printHelp(*outcome.cmd, streams.out); !printed.ok()) {
        reportLostOutput(printed.failure(), streams.err);
        return printed;
      }
      break;
    case Outcome::FindingError:
      reportFailure(FailureKind::Finding, outcome.result.failure().message, *outcome.cmd,
                    streams.err);
      return outcome.result;
    case Outcome::ExecutionError:
      reportFailure(FailureKind::Execution, outcome.result.failure().message, *outcome.cmd,
                    streams.err);
      return outcome.result;
  }
  // A run that succeeded so far still fails when what it wrote (a response
  // body, say) never reached standard output; the final flush is part of
  // that check.
  text::Result<void> finished = finishOutput(streams.out, "the result");
  if (!finished.ok()) reportLostOutput(finished.failure(), streams.err);
  return finished;
}

}  // namespace cli
