#include "cli/dispatch.h"

#include <algorithm>

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/suggest.h"
#include "text/quote.h"

namespace cli {

namespace {

enum class WordRole { CommandWord, TakesValue, Other, EndOfFlags };

// How the scan for command words treats one word.
WordRole roleOf(const FlagTable& flags, const std::string& word) {
  if (word == "--") return WordRole::EndOfFlags;
  const bool hasEquals = word.find('=') != std::string::npos;
  if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
    if (hasEquals) return WordRole::Other;
    return flags.hasImplicitValue(std::string_view(word).substr(2)) ? WordRole::Other
                                                                    : WordRole::TakesValue;
  }
  if (word.size() == 2 && word[0] == '-' && !hasEquals) {
    return flags.shorthandHasImplicitValue(word[1]) ? WordRole::Other : WordRole::TakesValue;
  }
  if (!word.empty() && word[0] != '-') return WordRole::CommandWord;
  return WordRole::Other;
}

// Calls visit(index) for every command word of words, in order, until visit
// returns false.
template <typename Visit>
void scanCommandWords(const FlagTable& flags, const Args& words, Visit visit) {
  for (size_t i = 0; i < words.size(); ++i) {
    switch (roleOf(flags, words[i])) {
      case WordRole::EndOfFlags:
        return;
      case WordRole::TakesValue:
        ++i;
        break;
      case WordRole::CommandWord:
        if (!visit(i)) return;
        break;
      case WordRole::Other:
        break;
    }
  }
}

Cmd* childNamed(const Cmd& cmd, std::string_view word) {
  for (const auto& child : cmd.children()) {
    if (child->answersTo(word)) return child.get();
  }
  return nullptr;
}

bool hasChildNamed(const Cmd& cmd, std::string_view word) {
  return childNamed(cmd, word) != nullptr;
}

}  // namespace

Args commandWords(const FlagTable& flags, const Args& words) {
  Args found;
  scanCommandWords(flags, words, [&](size_t i) {
    found.push_back(words[i]);
    return true;
  });
  return found;
}

size_t firstCommandWord(const FlagTable& flags, const Args& words) {
  size_t first = words.size();
  scanCommandWords(flags, words, [&](size_t i) {
    first = i;
    return false;
  });
  return first;
}

Args removeCommandWord(const FlagTable& flags, const Args& words, std::string_view word) {
  size_t at = words.size();
  scanCommandWords(flags, words, [&](size_t i) {
    if (words[i] != word) return true;
    at = i;
    return false;
  });
  Args rest;
  rest.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != at) rest.push_back(words[i]);
  }
  return rest;
}

FindResult findCommand(Cmd& root, const Args& words) {
  FindResult result{&root, words, {}};
  while (true) {
    const FlagTable flags = result.cmd->effectiveFlags();
    const size_t first = firstCommandWord(flags, result.rest);
    if (first == result.rest.size()) break;
    Cmd* child = childNamed(*result.cmd, result.rest[first]);
    if (child == nullptr) break;
    child->setCalledAs(result.rest[first]);
    result.rest = removeCommandWord(flags, result.rest, result.rest[first]);
    result.cmd = child;
  }
  Cmd& found = *result.cmd;
  if (found.argCheck().kind == ArgCheck::None && found.parent() == nullptr &&
      !found.children().empty()) {
    const FlagTable flags = found.effectiveFlags();
    const size_t first = firstCommandWord(flags, result.rest);
    if (first < result.rest.size()) {
      const std::string& word = result.rest[first];
      result.error = "unknown command " + text::quote(word) + " for " +
                     text::quote(found.commandPath()) +
                     suggestionBlock(suggestCommands(found, word));
    }
  }
  return result;
}

FlagDef* addHelpFlag(Cmd& cmd) {
  if (FlagDef* existing = cmd.findFlag("help")) return existing;
  const std::string name = cmd.name();
  FlagDef& help =
      cmd.flags().addBool("help", false, "help for " + (name.empty() ? "this command" : name), 'h');
  return &help.setAddedByLayer();
}

void attachLayerCommands(Cmd& root, const Args& words) {
  root.attachHelpCommand();
  Cmd& request = root.add(newCompletionRequestCmd());
  FindResult found = findCommand(root, words);
  if (!found.ok() || found.cmd != &request) root.remove(&request);
  if (!hasChildNamed(root, "completion")) root.add(newCompletionCmd(root));
}

namespace {

Outcome executionError(Cmd& cmd, std::string message) {
  return {Outcome::ExecutionError, &cmd, std::move(message), false};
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
  if (!found.ok()) return {Outcome::FindingError, &root, std::move(found.error), false};
  Cmd& cmd = *found.cmd;
  FlagDef* help = addHelpFlag(cmd);
  Args positional = std::move(found.rest);
  if (!cmd.flagParsingDisabled()) {
    FlagTable flags = cmd.effectiveFlags();
    ParseResult parsed = flags.parse(positional);
    if (!parsed.ok()) return executionError(cmd, std::move(parsed.error));
    positional = std::move(parsed.positional);
  }
  if (help->kind() == FlagKind::Bool && help->boolValue()) return {Outcome::Help, &cmd, {}, false};
  if (!cmd.runnable()) return {Outcome::Help, &cmd, {}, false};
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
      return {Outcome::ActionRan, &cmd, {}, false};
    case Status::Reported:
      return {Outcome::ActionRan, &cmd, {}, true};
    case Status::Error:
      return executionError(cmd, std::move(status.message));
  }
  return {};
}

bool dispatch(Cmd& root, const Args& words, const Streams& streams) {
  attachLayerCommands(root, words);
  Outcome outcome = execute(root, words);
  switch (outcome.kind) {
    case Outcome::ActionRan:
      return !outcome.actionFailed;
    case Outcome::Help:
      printHelp(*outcome.cmd, streams.out);
      return true;
    case Outcome::FindingError:
      reportFailure(FailureKind::Finding, outcome.message, *outcome.cmd, streams.err);
      return false;
    case Outcome::ExecutionError:
      reportFailure(FailureKind::Execution, outcome.message, *outcome.cmd, streams.err);
      return false;
  }
  return false;
}

bool dispatch(Cmd& root, const Args& words) {
  return dispatch(root, words, Streams{});
}

}  // namespace cli
