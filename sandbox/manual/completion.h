// The completion scripts of klv-sandbox for bash, zsh and fish, written from
// its option table (sandbox/options.h). Its command line is flags alone, so
// each script holds the whole answer and never runs the program: flags not
// yet given (a repeatable one again), then for a flag's value file names, the
// flag's words, or nothing for a free value.
#pragma once

#include <string>
#include <string_view>

#include "text/failure.h"

namespace sandbox {

// The script for SHELL ("bash", "zsh" or "fish"), as installed: the bash
// file registers itself when sourced, the zsh file is an autoloaded
// "_klv-sandbox" function (#compdef), the fish file a list of `complete`
// lines.
text::Result<std::string> completionScript(std::string_view shell);

// A flag's description cut to its first clause, for the shells' menus.
std::string menuDescription(std::string_view description);

}  // namespace sandbox
