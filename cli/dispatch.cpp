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

Outcome executionError(Cmd& cmd, std::string message) {
  return {Outcome::ExecutionError, &cmd, std::move(message), false, {}};
}

std::string missingRequiredFlags(const Cmd& cmd) {
  std::string names;
  for (const FlagDef* flag : cmd.effectiveFlags().sorted()) {
    if (!flag->required() || flag->changed()) continue;
    if (!names.empty()) names += ", ";
    names += "\"" + flag->name() + "\"";
  }
  return names.empty() ? names : "required flag(s) " + names + " not set";
}

}  // namespace

Outcome execute(Cmd& root, const Args& words) {
  FindResult found = findCommand(root, words);
  if (!found.ok()) return {Outcome::FindingError, &root, std::move(found.error), false, {}};
  Cmd& cmd = *found.cmd;
  FlagDef* help = addHelpFlag(cmd);
  Args positional = std::move(found.rest);
  if (!cmd.flagParsingDisabled()) {
    FlagTable flags = cmd.effectiveFlags();
    ParseResult parsed = flags.parse(positional);
    if (!parsed.ok()) return executionError(cmd, std::move(parsed.error));
    positional = std::move(parsed.positional);
  }
  if (help->kind() == FlagKind::Bool && help->boolValue())
    return {Outcome::Help, &cmd, {}, false, {}};
  if (!cmd.runnable()) return {Outcome::Help, &cmd, {}, false, {}};
  if (auto error = checkArgs(cmd.argCheck(), cmd, positional); !error.empty()) {
    return executionError(cmd, std::move(error));
  }
  if (!cmd.flagParsingDisabled()) {
    if (auto missing = missingRequiredFlags(cmd); !missing.empty()) {
      return executionError(cmd, std::move(missing));
    }
  }
  Status status = cmd.action()(cmd, positional);
  switch (status.kind) {
    case Status::Ok:
      return {Outcome::ActionRan, &cmd, {}, false, {}};
    case Status::Reported:
      return {Outcome::ActionRan, &cmd, {}, true, {}};
    case Status::Error:
      return executionError(cmd, std::move(status.message));
    case Status::WriteFailed:
      return {Outcome::ActionRan, &cmd, {}, true, std::move(status.lost)};
  }
  return {};
}

Dispatched dispatch(Cmd& root, const Args& words, const Streams& streams) {
  prepareTree(root, words);
  Outcome outcome = execute(root, words);
  switch (outcome.kind) {
    case Outcome::ActionRan:
      return {!outcome.actionFailed, std::move(outcome.lost)};
    case Outcome::Help:
      if (auto lost = printHelp(*outcome.cmd, streams.out)) return {false, std::move(lost)};
      return {true, {}};
    case Outcome::FindingError:
      reportFailure(FailureKind::Finding, outcome.message, *outcome.cmd, streams.err);
      return {false, {}};
    case Outcome::ExecutionError:
      reportFailure(FailureKind::Execution, outcome.message, *outcome.cmd, streams.err);
      return {false, {}};
  }
  return {false, {}};
}

Dispatched dispatch(Cmd& root, const Args& words) {
  return dispatch(root, words, Streams{});
}

}  // namespace cli
