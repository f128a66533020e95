/*
 * Assembles the command tree once and reduces the result of a dispatch on it to an exit status.
 */
#include "cmd/klv/program.h"

#include <utility>

#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cmd/klv/groups.h"

namespace klv {

// root_ is declared before api_ and so exists when addTextFlag registers the flag that api_
// receives.
Program::Program(Api::Send send) : root_(rootCmd()), api_{std::move(send), addTextFlag(*root_)} {
  addCommands(*root_, api_);
  cli::addCompletion(*root_);
}

int Program::run(const cli::Args& words, const cli::Streams& streams) {
  return cli::dispatch(*root_, words, streams).ok() ? 0 : 1;
}

}  // namespace klv
