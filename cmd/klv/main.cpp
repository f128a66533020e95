// klv: the command-line client of the kelvanto forum.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cli/output.h"
#include "client/client.h"
#include "cmd/klv/environment.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/request.h"

namespace {

// One line about output that standard output did not take. A reader that has
// gone away (a closed pipe) already knows: then nothing is printed, as when
// the signal of a closed pipe ends a program.
void reportLostOutput(const cli::WriteFailure& lost) {
  if (lost.error == EPIPE) return;
  std::fprintf(stderr, "cannot write %s to standard output: %s\n", lost.what.c_str(),
               std::strerror(lost.error));
}

}  // namespace

int main(int argc, char** argv) {
  // The environment is read first, before anything else, on every run.
  client::Client client = klv::clientFromEnvironment();
  std::unique_ptr<cli::Cmd> root = klv::rootCmd();
  // What the actions use: the client, and the --text flag once it is parsed.
  const klv::Api api{client, klv::addTextFlag(*root)};
  klv::addCommands(*root, api);
  cli::addCompletion(*root);
  cli::Args words(argv + 1, argv + argc);
  cli::Dispatched ran = cli::dispatch(*root, words);
  // A run that succeeded so far still fails when what it wrote through stdio
  // (a response body, say) never reached standard output; the final flush is
  // part of that check.
  if (ran.ok && !ran.lost) ran.lost = cli::finishOutput(stdout, "the result");
  if (ran.lost) {
    reportLostOutput(*ran.lost);
    return 1;
  }
  return ran.ok ? 0 : 1;
}
