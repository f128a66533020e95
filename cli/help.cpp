/*
 * Builds the texts that the command line prints about a command as plain strings, then writes them
 * to a stream handed in. helpText puts the long or short text in front of usageText, which fills
 * its flag sections from flagLines; that in turn joins leftPart and flagDescription for each flag.
 * failureText reuses usageText, so an error shows the same usage as the help. No state is kept
 * between calls.
 */
#include "cli/help.h"

#include <algorithm>
#include <cerrno>

#include "text/quote.h"
#include "text/utf8.h"

namespace cli {

const char* typeWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::Bool:
      return "";
    case FlagKind::Int:
      return "int";
    case FlagKind::String:
      return "string";
    case FlagKind::StringList:
      return "strings";
  }
  // Reached for a value that no case matches. The result is an empty word and not null, because
  // leftPart dereferences it without a check.
  return "";
}

namespace {

// Whether the flag's default is its kind's zero value, which is left unshown.
bool isZeroDefault(const FlagDef& flag) {
  const std::string& text = flag.defaultText();
  switch (flag.kind()) {
    case FlagKind::Bool:
      return text == "false" || text.empty();
    case FlagKind::Int:
      return text == "0";
    case FlagKind::String:
      return text.empty();
    case FlagKind::StringList:
      return text == "[]";
  }
  return false;
}

// Both branches fill eight columns before the name ("  -h, --" and "      --"), so long names line
// up whether or not a flag has a shorthand.
std::string leftPart(const FlagDef& flag) {
  std::string left;
  if (flag.shorthand() != 0) {
    left = "  -";
    left += flag.shorthand();
    left += ", --";
  } else {
    left = "      --";
  }
  left += flag.name();
  if (const char* word = typeWord(flag.kind()); *word != '\0') {
    left += ' ';
    left += word;
  }
  return left;
}

}  // namespace

std::string flagDescription(const FlagDef& flag) {
  std::string right = flag.usage();
  if (!isZeroDefault(flag)) {
    right += " (default ";
    // Only a string default is quoted here; a list's default text already has its own brackets and
    // quotes, as in [x,y z,"a,b"].
    right += flag.kind() == FlagKind::String ? text::quote(flag.defaultText()) : flag.defaultText();
    right += ')';
  }
  return right;
}

namespace {

// Every line feed of text followed by indent spaces.
std::string indentContinuations(const std::string& text, size_t indent) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

}  // namespace

std::string flagLines(const FlagTable& flags) {
  std::vector<std::pair<std::string, const FlagDef*>> lefts;
  size_t widest = 0;
  for (const FlagDef* flag : flags.sorted()) {
    lefts.emplace_back(leftPart(*flag), flag);
    widest = std::max(widest, lefts.back().first.size());
  }
  std::string out;
  for (const auto& [left, flag] : lefts) {
    out += left;
    // widest is the maximum over these same left parts, so the subtraction cannot wrap. With a
    // widest part of 19, "  -h, --help" (12) gets 19 - 12 + 3 = 10 spaces.
    out.append(widest - left.size() + 3, ' ');
    out += indentContinuations(flagDescription(*flag), widest + 3);
    out += '\n';
  }
  return out;
}

std::string invocationLine(const Cmd& cmd) {
  std::string line =
      cmd.parent() != nullptr ? cmd.parent()->commandPath() + " " + cmd.use() : cmd.use();
  if (!cmd.noFlagsInUseLine() && !cmd.effectiveFlags().empty() &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string usageText(const Cmd& cmd) {
  const bool listsChildren = cmd.hasListedChildren();
  std::string out = "Usage:";
  if (cmd.runnable()) out += "\n  " + invocationLine(cmd);
  if (listsChildren) out += "\n  " + cmd.commandPath() + " [command]";
  if (!cmd.aliases().empty()) {
    out += "\n\nAliases:\n  " + cmd.name();
    for (const auto& alias : cmd.aliases()) out += ", " + alias;
  }
  if (listsChildren) {
    out += "\n\nAvailable Commands:";
    // The list's fixed layout, which scripts reading help rely on: names
    // padded to 11 columns, wider only for a longer name.
    const size_t width = std::max<size_t>(cmd.widestChildName(), 11);
    for (const Cmd* child : cmd.listedChildren()) {
      std::string name = child->name();
      out += "\n  " + name;
      // The width must cover the longest listed name, or this unsigned subtraction would wrap.
      // "item" gets 11 - 4 + 1 = 8 spaces.
      out.append(width - name.size() + 1, ' ');
      out += child->shortText();
    }
  }
  if (FlagTable own = cmd.ownFlags(); !own.empty()) {
    out += "\n\nFlags:\n";
    // flagLines ends with a line feed and the next section starts with two; trimming here leaves
    // exactly one empty line between them.
    out += text::trimRightSpace(flagLines(own));
  }
  if (FlagTable inherited = cmd.inheritedFlags(); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n";
    out += text::trimRightSpace(flagLines(inherited));
  }
  if (listsChildren) {
    out += "\n\nUse \"" + cmd.commandPath() +
           " [command] --help\" for more information about a command.";
  }
  out += '\n';
  return out;
}

std::string helpText(const Cmd& cmd) {
  std::string out(text::trimRightSpace(cmd.longText().empty() ? cmd.shortText() : cmd.longText()));
  if (!out.empty()) out += "\n\n";
  // Asks for children of any sort, not just listed ones, so a group whose children are all left
  // out of the list still prints a usage text.
  if (cmd.runnable() || !cmd.children().empty()) out += usageText(cmd);
  return out;
}

text::Result<void> printHelp(const Cmd& cmd, std::FILE* out) {
  return writeAnswer(out, helpText(cmd), "the help");
}

std::string failureText(FailureKind kind, std::string_view message, const Cmd& cmd) {
  std::string out = "Error: ";
  out += message;
  out += '\n';
  if (kind == FailureKind::Finding) {
    out += "Run '" + cmd.commandPath() + " --help' for usage.\n";
  } else {
    // usageText already ends with a line feed, so the one added after it leaves an empty line
    // below the report.
    out += usageText(cmd);
    out += '\n';
  }
  return out;
}

void reportFailure(FailureKind kind, std::string_view message, const Cmd& cmd, std::FILE* err) {
  // The error stream is the last place to report anything: a failed write to
  // it has nowhere else to go.
  const std::string report = failureText(kind, message, cmd);
  (void)std::fwrite(report.data(), 1, report.size(), err);
  (void)std::fflush(err);
}

void reportLostOutput(const text::Failure& lost, std::FILE* err) {
  if (lost.error == EPIPE) return;
  const std::string line = lost.message + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), err);
  (void)std::fflush(err);
}

}  // namespace cli
