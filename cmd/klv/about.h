// What klv says about itself, written once: the root's long text and the
// manual page are both made from these facts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace klv {

// "interact with the kelvanto.com formal verification forum": what klv is
// for, after its name.
std::string summary();

// An environment variable the program reads.
struct Variable {
  std::string names;        // "KLV_HOST", or "HTTPS_PROXY, https_proxy" for a pair
  std::string description;  // lines of plain text
  bool inHelp = false;      // also listed in the root's help
};

// Every variable, in the order the manual lists them: those of the help
// first.
std::vector<Variable> environmentVariables();

// The lines of the quick start, as the help shows them after their indent.
std::vector<std::string> quickStart();

// The command that installs the newest release.
std::string updateCommand();

// The root command's long text: the summary, the variables of the help, the
// quick start and the update command.
std::string rootLongText();

}  // namespace klv
