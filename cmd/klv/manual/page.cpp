/*
 * Turns what the program knows about itself into manual page markup and fills a template with it.
 * The environment and quick start parts are assembled here, while the command and flag parts come
 * from the cli helpers. manualPage pairs each text with its mark, and the result of the filling,
 * success or failure, is returned unchanged.
 */
#include "cmd/klv/manual/page.h"

#include <vector>

#include "cli/man_page.h"
#include "cmd/klv/about.h"

namespace klv {
namespace {

std::string environmentEntries() {
  std::string out;
  for (const Variable& variable : environmentVariables()) {
    out += ".TP\n";
    std::string_view names = variable.names;
    // Splits the names at ", " so that each is bold and the separators are not. For "A, B" the
    // first pass takes "A" and leaves "B"; the second finds no comma, takes the rest and empties
    // names, which ends the loop.
    for (bool first = true; !names.empty(); first = false) {
      const size_t comma = names.find(", ");
      if (!first) out += ", ";
      out += "\\fB" + cli::manEscape(names.substr(0, comma)) + "\\fR";
      names = comma == std::string_view::npos ? "" : names.substr(comma + 2);
    }
    // Ends the tag line that .TP expects; the text after it becomes the indented description.
    out += "\n";
    std::string_view lines = variable.description;
    while (!lines.empty()) {
      // A description that ends in a line feed yields no extra empty line, because nothing is left
      // after it: "a\nb\n" and "a\nb" give the same output.
      const size_t feed = lines.find('\n');
      out += cli::manEscape(lines.substr(0, feed)) + "\n";
      lines = feed == std::string_view::npos ? "" : lines.substr(feed + 1);
    }
  }
  return out;
}

std::string quickStartBlock() {
  std::string lines;
  for (std::string_view line : quickStart()) {
    lines += line;
    lines += '\n';
  }
  return cli::manLiteral(lines);
}

// The text of a block that stands on the template's line of its own, without
// the line feed that the line already has.
std::string block(std::string text) {
  // Removes one line feed at most, so "a\n\n" keeps its first.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace

text::Result<std::string> manualPage(std::string_view templateText, const cli::Cmd& root,
                                     std::string_view version, std::string_view date) {
  std::vector<std::pair<std::string, std::string>> values = {
      {"@DATE@", std::string(date)},
      {"@VERSION@", cli::manEscape(version)},
      {"@SUMMARY@", cli::manEscape(summary())},
      {"@UPDATE@", block(cli::manLiteral(updateCommand()))},
      {"@COMMANDS@", block(cli::manCommandSections(root))},
      {"@GLOBAL_FLAGS@", block(cli::manFlagEntries(root.ownFlags()))},
      {"@ENVIRONMENT@", block(environmentEntries())},
      {"@QUICK_START@", block(quickStartBlock())},
  };
  return cli::fillManTemplate(templateText, values);
}

}  // namespace klv
