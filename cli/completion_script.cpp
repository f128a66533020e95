/*
 * Builds a shell's completion script by filling a template with values derived from the program
 * name and the completion protocol. The request names, directive numbers and message marker come
 * from the constants that the answering side uses, so script and answers agree. The same filling
 * routine also serves the help texts of the completion commands.
 */
#include "cli/completion_script.h"

#include "cli/complete.h"

namespace cli {

// The script templates, embedded from cli/completion/ when the program is built.
namespace scripts {
// A const at namespace scope has internal linkage by default; extern lets these names refer to
// definitions in another translation unit.
extern const std::string_view bash;
extern const std::string_view zsh;
extern const std::string_view fish;
extern const std::string_view powershell;
}  // namespace scripts

namespace {

std::string_view scriptTemplate(Shell shell) {
  switch (shell) {
    case Shell::Bash:
      return scripts::bash;
    case Shell::Zsh:
      return scripts::zsh;
    case Shell::Fish:
      return scripts::fish;
    case Shell::PowerShell:
      return scripts::powershell;
  }
  return scripts::bash;
}

// The program name made a fish or PowerShell identifier: "-", ":" and any
// other character that cannot stand in a variable name become "_".
std::string identifier(std::string_view program) {
  // Works byte by byte: "my-tool.2" gives "my_tool_2", and a two-byte UTF-8 letter gives two
  // underscores.
  std::string id(program);
  for (char& c : id) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) c = '_';
  }
  return id;
}

std::string headerLine(std::string_view shell, std::string_view program) {
  std::string name(program);
  // The header's fixed layout, byte for byte: the name left-aligned in 36
  // columns, then the marker that tells editors the file's mode.
  if (name.size() < 36) name.append(36 - name.size(), ' ');
  return "# " + std::string(shell) + " completion for " + name + " -*- shell-script -*-";
}

}  // namespace

std::string_view shellName(Shell shell) {
  switch (shell) {
    case Shell::Bash:
      return "bash";
    case Shell::Zsh:
      return "zsh";
    case Shell::Fish:
      return "fish";
    case Shell::PowerShell:
      return "powershell";
  }
  return "bash";
}

std::string fillTemplate(std::string_view text, const TemplateValues& values) {
  std::string out;
  out.reserve(text.size() + 1024);
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    // With no opening mark, close becomes npos too, so the one test below ends the loop in both
    // cases.
    size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view key = text.substr(open + 2, close - open - 2);
    out.append(text, pos, open - pos);
    // Scanning resumes after the mark in the template, and values go only to out, so a "{{" inside
    // a value is never expanded.
    pos = close + 2;
    bool known = false;
    for (const auto& [name, value] : values) {
      if (name != key) continue;
      out += value;
      known = true;
      break;
    }
    // An unknown mark is copied with its braces, from open up to the advanced pos.
    if (!known) out.append(text, open, pos - open);
  }
  // Copies the tail, including an unclosed "{{".
  out.append(text, pos);
  return out;
}

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  // The choice about descriptions changes only the request name written into the script.
  return fillTemplate(
      scriptTemplate(shell),
      {
          {"header", headerLine(shellName(shell), program)},
          {"prog", std::string(program)},
          {"ident", identifier(program)},
          {"request", std::string(descriptions ? kRequestName : kRequestNoDescName)},
          {"active_help_marker", std::string(kActiveHelpMarker)},
          {"active_help_var", envVarName(program, "ACTIVE_HELP")},
          {"dir_error", std::to_string(kDirectiveError)},
          {"dir_no_space", std::to_string(kDirectiveNoSpace)},
          {"dir_no_file", std::to_string(kDirectiveNoFileComp)},
          {"dir_filter_ext", std::to_string(kDirectiveFilterFileExt)},
          {"dir_filter_dirs", std::to_string(kDirectiveFilterDirs)},
          {"dir_keep_order", std::to_string(kDirectiveKeepOrder)},
      });
}

}  // namespace cli
