#include "cli/complete.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "cli/convert.h"
#include "cli/dispatch.h"
#include "cli/find.h"
#include "text/ascii.h"
#include "text/environment.h"

namespace cli {
namespace {

std::string bracketed(const Args& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out + "]";
}

// Whether a word of the line looks like a flag that may await its value.
bool looksLikeFlag(std::string_view w) {
  if (w.find('=') != std::string_view::npos) return false;
  if (w.starts_with("--")) return w.size() >= 3;
  return w.size() >= 2 && w[0] == '-' && w[1] != '-';
}

// The flag whose value is being completed, if any.
struct ValueTarget {
  bool checked = false;  // a flag name was found in the words
  std::string name;      // its name as typed (one letter: a shorthand)
  const FlagDef* flag = nullptr;
};

const FlagDef* lookupTyped(const FlagTable& flags, std::string_view name) {
  if (name.size() == 1) return flags.lookupShorthand(name[0]);
  return flags.lookup(name);
}

// Decides whether a flag value is completed. Only when the named flag exists
// are partial and rest narrowed: to the text after "=", or without the flag
// word that awaits its value.
ValueTarget findValueTarget(const FlagTable& flags, std::string& partial, Args& rest) {
  ValueTarget target;
  if (!partial.empty() && partial[0] == '-') {
    size_t eq = partial.find('=');
    if (eq == std::string::npos) return target;
    target.checked = true;
    target.name = partial.starts_with("--") ? partial.substr(2, eq - 2) : partial.substr(eq - 1, 1);
    target.flag = lookupTyped(flags, target.name);
    if (target.flag) partial = partial.substr(eq + 1);
    return target;
  }
  if (rest.empty() || !looksLikeFlag(rest.back())) return target;
  const std::string& last = rest.back();
  target.checked = true;
  target.name = last.starts_with("--") ? last.substr(2) : last.substr(last.size() - 1);
  target.flag = lookupTyped(flags, target.name);
  if (target.flag && target.flag->hasImplicitValue()) {
    target.flag = nullptr;
    target.checked = false;
  } else if (target.flag) {
    rest.pop_back();
  }
  return target;
}

// Appends "--name\tusage" and "-s\tusage" for each flag whose form begins
// with partial.
void addFlagForms(const std::vector<const FlagDef*>& flags, std::string_view partial,
                  std::vector<std::string>& out) {
  for (const FlagDef* f : flags) {
    std::string longForm = "--" + f->name();
    if (longForm.starts_with(partial)) out.push_back(longForm + "\t" + f->usage());
    if (f->shorthand() == 0) continue;
    std::string shortForm = std::string("-") + f->shorthand();
    if (shortForm.starts_with(partial)) out.push_back(shortForm + "\t" + f->usage());
  }
}

// The inherited flags, then the command's own, each in name order, that pass
// keep.
template <typename Keep>
std::vector<const FlagDef*> flagsInOfferOrder(const Cmd& cmd, Keep keep) {
  std::vector<const FlagDef*> out;
  for (const FlagTable& table : {cmd.inheritedFlags(), cmd.ownFlags()}) {
    for (const FlagDef* f : table.sorted()) {
      if (keep(*f)) out.push_back(f);
    }
  }
  return out;
}

void addMissingRequired(const Cmd& cmd, std::string_view partial, std::vector<std::string>& out) {
  auto missing = [](const FlagDef& f) { return f.required() && !f.changed(); };
  addFlagForms(flagsInOfferOrder(cmd, missing), partial, out);
}

void completeFlagNames(const Cmd& cmd, std::string_view partial, Completion& result) {
  addMissingRequired(cmd, partial, result.candidates);
  if (result.candidates.empty()) {
    auto offered = [](const FlagDef& f) {
      return !f.changed() || f.kind() == FlagKind::StringList;
    };
    addFlagForms(flagsInOfferOrder(cmd, offered), partial, result.candidates);
  }
  result.directive = kDirectiveNoFileComp;
  if (result.candidates.size() == 1) {
    std::string_view only = result.candidates[0];
    only = only.substr(0, only.find('\t'));
    if (!only.empty() && only.back() == '=') result.directive = kDirectiveNoSpace;
  }
}

void completeWordsOrValues(Cmd& cmd, bool flagValue, bool positional, std::string_view partial,
                           bool offersNothing, Completion& result) {
  if (!flagValue && !positional) {
    std::vector<const Cmd*> choices = cmd.listedChildren();
    // The root's designated help command has no name and no short text, so an
    // empty partial word yields an empty first candidate line. It stays: the
    // answer to `__complete ""` is expected to begin with it (scripts skip it).
    if (cmd.helpCommand()) choices.insert(choices.begin(), cmd.helpCommand());
    for (const Cmd* child : choices) {
      std::string name = child->name();
      if (name.starts_with(partial)) result.candidates.push_back(name + "\t" + child->shortText());
    }
    if (!choices.empty()) result.directive = kDirectiveNoFileComp;
  }
  if (flagValue) return;  // no flag of the program completes its values
  addMissingRequired(cmd, partial, result.candidates);
  if (offersNothing) result.directive = kDirectiveNoFileComp;
}

// The words left after the command words, parsed with the command's flags.
struct ParsedRest {
  text::Result<Args> positional;
  bool flagCompletion = true;  // false once "--" stands among the words
};

size_t countOf(const text::Result<Args>& positional) {
  return positional.ok() ? positional->size() : 0;
}

ParsedRest parseRest(FlagTable& flags, const Args& rest) {
  Args withEnd = rest;
  withEnd.push_back("--");
  const size_t positionalWithEnd = countOf(flags.parse(withEnd));
  ParsedRest parsed{flags.parse(rest)};
  // The appended "--" is a positional word only when an earlier one ended
  // the flags.
  parsed.flagCompletion = positionalWithEnd == countOf(parsed.positional);
  return parsed;
}

}  // namespace

text::Result<Completion> completeWords(Cmd& root, const Args& words,
                                       const std::vector<const Cmd*>& offerNothing) {
  Completion result;
  std::string partial = words.back();
  Args typed(words.begin(), words.end() - 1);
  text::Result<Found> found = findCommand(root, typed);
  if (!found.ok()) {
    return text::Failure{"unable to find a command for arguments: " + bracketed(typed)};
  }
  Cmd& cmd = *found->cmd;
  FlagDef* help = addHelpFlag(cmd);
  FlagTable flags = cmd.effectiveFlags();
  Args rest = found->rest;
  ValueTarget target = findValueTarget(flags, partial, rest);
  ParsedRest parsed = parseRest(flags, rest);
  if (!parsed.positional.ok()) {
    return text::Failure{"Error while parsing flags from args " + bracketed(rest) + ": " +
                         parsed.positional.failure().message};
  }
  if (parsed.flagCompletion && target.checked && !target.flag) {
    return text::Failure{"Subcommand '" + cmd.name() + "' does not support flag '" + target.name +
                         "'"};
  }
  if (help && help->addedByLayer() && help->changed()) {
    result.directive = kDirectiveNoFileComp;
    return result;
  }
  bool flagValue = target.flag != nullptr;
  if (parsed.flagCompletion && !flagValue && partial.starts_with("-")) {
    completeFlagNames(cmd, partial, result);
  } else {
    const bool offersNothing =
        std::find(offerNothing.begin(), offerNothing.end(), &cmd) != offerNothing.end();
    completeWordsOrValues(cmd, flagValue, !parsed.positional->empty(), partial, offersNothing,
                          result);
  }
  return result;
}

std::string answerText(const Completion& completion, const AnswerOptions& options) {
  std::string out;
  for (std::string_view c : completion.candidates) {
    if (!options.activeHelp && c.starts_with(kActiveHelpMarker)) continue;
    if (!options.descriptions) c = c.substr(0, c.find('\t'));
    c = c.substr(0, c.find('\n'));
    out += text::trim(c);
    out += '\n';
  }
  out += ':' + std::to_string(completion.directive) + '\n';
  return out;
}

std::string directiveNames(int directive) {
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {kDirectiveError, "error"},
      {kDirectiveNoSpace, "no-space"},
      {kDirectiveNoFileComp, "no-file-completion"},
      {kDirectiveFilterFileExt, "file-extensions"},
      {kDirectiveFilterDirs, "directories-only"},
      {kDirectiveKeepOrder, "keep-order"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "default" : out;
}

std::string envVarName(std::string_view rootName, std::string_view suffix) {
  std::string name = std::string(rootName) + "_" + std::string(suffix);
  for (char& c : name) {
    c = text::asciiUpper(c);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return name;
}

namespace {

// Programs that share this completion layer read these when their own
// variable is unset.
constexpr const char* kSharedDescriptionsVar = "SHELL_COMPLETION_DESCRIPTIONS";
constexpr const char* kSharedActiveHelpVar = "SHELL_COMPLETION_ACTIVE_HELP";

bool readsFalse(std::string_view value) {
  text::Result<bool> b = parseBool(value);
  return b.ok() && !*b;
}

}  // namespace

AnswerOptions answerOptionsFromEnv(std::string_view rootName, bool noDescRequested) {
  AnswerOptions options;
  std::string descriptions = text::getEnv(envVarName(rootName, "COMPLETION_DESCRIPTIONS").c_str());
  if (descriptions.empty()) descriptions = text::getEnv(kSharedDescriptionsVar);
  options.descriptions = !noDescRequested && !readsFalse(descriptions);
  options.activeHelp = text::getEnv(kSharedActiveHelpVar) != "0" &&
                       text::getEnv(envVarName(rootName, "ACTIVE_HELP").c_str()) != "0";
  return options;
}

void appendDebugFile(std::string_view text) {
  const std::string path = text::getEnv("BASH_COMP_DEBUG_FILE");
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) break;
    text.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace cli
