/*
 * Turns the command tree and its help texts into roff markup. manCommandSections walks the listed
 * children depth first through addSection, which joins the prose, the invocation line, the
 * children's names and the flag entries of one command. Text from the tree goes through manEscape
 * piece by piece, and the markup is added around the escaped result. fillManTemplate is a separate
 * step that puts finished texts into the template of a page.
 */
#include "cli/man_page.h"

#include <algorithm>
#include <vector>

#include "cli/help.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace cli {
namespace {

// The results are views into text, which must outlive them. A final line feed ends the last line
// and does not start another: "a\n" gives one line, "a\n\n" gives "a" and an empty one.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    lines.push_back(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string_view trimBlanks(std::string_view line) {
  return text::trim(line);
}

// "#### Linux:" has four marks and a blank at index 4, so it is a heading; "#tag" is not, and
// neither is a line of marks alone, where the search returns npos.
bool isHeading(std::string_view line) {
  const size_t marks = line.find_first_not_of('#');
  return marks > 0 && marks != std::string_view::npos && line[marks] == ' ';
}

bool isLiteral(std::string_view line) {
  return line.starts_with('\t') || line.starts_with("  ");
}

// Tabs of a line expanded to the next multiple of eight columns.
std::string expandTabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      // A tab adds between one and eight spaces: after 3 columns it adds 5, after 8 it adds 8.
      // Columns are counted in bytes.
      out.append(8 - out.size() % 8, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

// Builds man markup from the lines of a help text.
class Prose {
 public:
  // At most one of paragraph_ and block_ holds lines at a time, since a line of one kind first
  // flushes the other. The blank test comes first, so an indented line with nothing on it ends a
  // literal block instead of joining it.
  void add(std::string_view line) {
    if (trimBlanks(line).empty()) {
      flush();
    } else if (isHeading(line)) {
      flush();
      out_ += ".PP\n.B " + manEscape(trimBlanks(line.substr(line.find_first_not_of('#')))) + "\n";
    } else if (isLiteral(line)) {
      if (!paragraph_.empty()) flush();
      // A leading tab is only the block's marker and is dropped. Lines indented by blanks keep
      // their indent for now, and flush removes what they have in common.
      block_.push_back(line.starts_with('\t') ? std::string(line.substr(1)) : expandTabs(line));
    } else {
      if (!block_.empty()) flush();
      paragraph_.emplace_back(line);
    }
  }

  std::string finish() {
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    if (!paragraph_.empty()) {
      out_ += ".PP\n";
      for (const std::string& line : paragraph_) out_ += manEscape(trimBlanks(line)) + "\n";
      paragraph_.clear();
    }
    if (!block_.empty()) {
      // The smallest indent in the block is cut from each line: "  a" and "    b" have 2 in common
      // and become "a" and "  b".
      size_t indent = std::string::npos;
      for (const std::string& line : block_) {
        if (trimBlanks(line).empty()) continue;
        indent = std::min(indent, line.find_first_not_of(" \t"));
      }
      std::string lines;
      // The cut is limited to the line's length, because substr throws when its start lies past
      // the end.
      for (const std::string& line : block_)
        lines += line.substr(std::min(indent, line.size())) + "\n";
      out_ += manLiteral(lines);
      block_.clear();
    }
  }

  std::string out_;
  std::vector<std::string> paragraph_;
  std::vector<std::string> block_;
};

// "klv thread view <id> [flags]": the command words in bold, the
// placeholders' names in italics inside their brackets.
std::string usageLine(std::string_view line) {
  std::string out;
  size_t start = 0;
  // Skips runs of blanks, so the output has one space between words however the use line is
  // spaced.
  while ((start = line.find_first_not_of(' ', start)) != std::string_view::npos) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(start, end - start);
    start = end;
    if (!out.empty()) out += ' ';
    // The first character decides which brackets are written back, and brackets at either end are
    // stripped before that: "[flags]" leaves "flags" from index 1 to 5. A word of brackets alone
    // gives an empty name.
    if (word.starts_with('<') || word.starts_with('[')) {
      const bool optional = word.starts_with('[');
      const size_t first = word.find_first_not_of("<>[]");
      const size_t last = word.find_last_not_of("<>[]");
      std::string_view inner =
          first == std::string_view::npos ? "" : word.substr(first, last - first + 1);
      out += optional ? "[" : "<";
      out += "\\fI" + manEscape(inner) + "\\fR";
      out += optional ? "]" : ">";
    } else {
      out += "\\fB" + manEscape(word) + "\\fR";
    }
  }
  return out;
}

void addSection(const Cmd& cmd, std::string& out) {
  // The quotes make the whole path one argument of the macro, blanks included.
  out += ".SS \"" + manEscape(cmd.commandPath()) + "\"\n";
  out += manProse(text::trimRightSpace(cmd.longText().empty() ? cmd.shortText() : cmd.longText()));
  if (cmd.runnable()) out += ".PP\n" + usageLine(invocationLine(cmd)) + "\n";
  const std::vector<const Cmd*> children = cmd.listedChildren();
  if (!children.empty()) {
    out += ".PP\nCommands: ";
    for (size_t i = 0; i < children.size(); ++i) {
      if (i > 0) out += ", ";
      out += "\\fB" + manEscape(children[i]->name()) + "\\fR";
    }
    out += ".\n";
  }
  out += manFlagEntries(cmd.ownFlags());
  // A command's section is complete before its children's begin, so a group stands directly above
  // its members.
  for (const Cmd* child : children) addSection(*child, out);
}

}  // namespace

std::string manEscape(std::string_view line) {
  std::string out;
  while (!line.empty()) {
    const text::Utf8Char c = text::decodeUtf8(line);
    const char32_t cp = c.valid ? c.codePoint : 0xfffd;
    if (cp == '\\') {
      out += "\\e";
    } else if (cp == '-') {
      out += "\\-";
    } else if (cp > 0x7f) {
      // "\[u00E9]": at least four upper-case hexadecimal digits.
      std::string digits;
      // Takes four bits at a time from the low end and puts each digit in front. U+00E9 yields 9
      // and E, then two zeros to reach four digits; U+1F600 yields five.
      for (char32_t rest = cp; rest != 0 || digits.size() < 4; rest >>= 4) {
        digits.insert(digits.begin(), text::kUpperHexDigits[rest & 0xf]);
      }
      out += "\\[u" + digits + "]";
    } else {
      out += static_cast<char>(cp);
    }
    line.remove_prefix(c.length);
  }
  // Roff reads a line that starts with one of these characters as a request; "\&" has no width and
  // prevents that. Only the start of the whole string is checked, so callers pass one line at a
  // time.
  if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
  return out;
}

std::string manProse(std::string_view text) {
  Prose prose;
  for (std::string_view line : linesOf(text)) prose.add(line);
  return prose.finish();
}

// ".nf" keeps the line breaks and ".RS 4" indents. Both must be undone at the end, or the rest of
// the page would stay unfilled and indented.
std::string manLiteral(std::string_view lines) {
  std::string out = ".PP\n.RS 4\n.nf\n";
  for (std::string_view line : linesOf(lines)) out += manEscape(line) + "\n";
  return out + ".fi\n.RE\n";
}

std::string manFlagEntries(const FlagTable& flags) {
  std::string out;
  for (const FlagDef* flag : flags.sorted()) {
    if (flag->addedByLayer()) continue;  // every command has it; the page says so once
    out += ".TP\n\\fB" + manEscape("--" + flag->name()) + "\\fR";
    if (const char* word = typeWord(flag->kind()); *word != '\0') {
      out += " \\fI" + manEscape(word) + "\\fR";
    }
    out += "\n" + manEscape(flagDescription(*flag)) + "\n";
  }
  return out;
}

std::string manCommandSections(const Cmd& root) {
  std::string out;
  for (const Cmd* child : root.listedChildren()) addSection(*child, out);
  return out;
}

text::Result<std::string> fillManTemplate(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  // The names carry their "@" signs. Checking them all first means that a value with no place in
  // the template is an error and is not silently dropped.
  for (const auto& [mark, value] : values) {
    if (text.find(mark) == std::string_view::npos) {
      return text::Failure{"the template lacks " + mark};
    }
  }
  std::string out;
  size_t pos = 0;
  while (true) {
    // pos is the start of the text not yet copied. In "a@X@b" the mark runs from 1 to 3, "a" and
    // the value are appended, and pos becomes 4. Only the template is searched, so an "@" inside a
    // value stays as it is.
    const size_t open = text.find('@', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('@', open + 1);
    if (close == std::string_view::npos) return text::Failure{"a lone @ in the template"};
    const std::string_view mark = text.substr(open, close - open + 1);
    bool known = false;
    out.append(text.substr(pos, open - pos));
    for (const auto& [name, value] : values) {
      if (mark != name) continue;
      out += value;
      known = true;
    }
    if (!known) return text::Failure{"an unknown mark in the template: " + std::string(mark)};
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace cli
