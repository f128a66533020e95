// klv(1): the page's own prose, written once in klv.1.in beside this file,
// with the parts that the program holds filled in from the command tree and
// from what klv says about itself (cmd/klv/about.h).
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "text/failure.h"

namespace klv {

// The page from the template text, for the tree under root as a run has it
// (the completion commands attached), dated date (YYYY-MM-DD) and marked
// with the package version. The template's lines @SUMMARY@, @UPDATE@,
// @COMMANDS@, @GLOBAL_FLAGS@, @ENVIRONMENT@ and @QUICK_START@ and the marks
// @DATE@ and @VERSION@ are replaced; a template without one of them, or with
// another mark, is refused.
text::Result<std::string> manualPage(std::string_view templateText, const cli::Cmd& root,
                                     std::string_view version, std::string_view date);

}  // namespace klv
