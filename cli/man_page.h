// The parts of a manual page (roff) that the command tree holds: every
// command's section with its text, usage and flags, and the flag entries of a
// table. Like the help renderer it walks the tree; what the tree does not
// hold (the page's other sections) the program writes itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "text/failure.h"

namespace cli {

// One line of text made safe for roff: backslashes, hyphens and non-ASCII
// characters escaped, a leading "." or "'" defused.
std::string manEscape(std::string_view line);

// A help text as man markup: blank lines separate paragraphs, a line of
// "#" and a blank starts a bold heading, and lines indented by a tab or two
// blanks form literal blocks.
std::string manProse(std::string_view text);

// The lines of a literal block: shown as they stand, indented.
std::string manLiteral(std::string_view lines);

// One ".TP" entry per flag, in name order, without the help flag: the
// flag's name in bold, its value's type word in italics, then its usage and
// default as the help shows them.
std::string manFlagEntries(const FlagTable& flags);

// A subsection per command below root, depth first, each group's listed
// children in name order: its help text, its invocation line, the names of
// its commands and its own flags.
std::string manCommandSections(const Cmd& root);

// A page's template with each "@MARK@" of VALUES (pairs of "@MARK@" and its
// text) replaced; a template that lacks one of them, or has another mark
// or a lone "@", is refused, so that page and program cannot drift apart.
text::Result<std::string> fillManTemplate(
    std::string_view templateText, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace cli
