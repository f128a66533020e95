// What klv says about itself, written once: the root's long text and the
// manual page are both made from these facts. They are constants, so a run
// that only shows its help pays for none of what only the manual shows.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace klv {

// "interact with the kelvanto.com formal verification forum": what klv is
// for, after its name.
std::string_view summary();

// An environment variable the program reads.
struct Variable {
  std::string_view names;        // "KLV_HOST", or "HTTPS_PROXY, https_proxy" for a pair
  std::string_view description;  // lines of plain text
  bool inHelp = false;           // also listed in the root's help
};

// Every variable, in the order the manual lists them: those of the help
// first.
std::span<const Variable> environmentVariables();

// The lines of the quick start, as the help shows them after their indent.
std::span<const std::string_view> quickStart();

// The command that installs the newest release.
std::string_view updateCommand();

// The root command's long text: the summary, the variables of the help, the
// quick start and the update command.
std::string rootLongText();

}  // namespace klv
