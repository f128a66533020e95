// klv: the command-line client of the kelvanto forum.
#include <cstdio>
#include <memory>

#include "cli/completion.h"
#include "cli/dispatch.h"
#include "client/client.h"
#include "cmd/klv/environment.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/request.h"

int main(int argc, char** argv) {
  // The environment is read first, before anything else, on every run.
  client::Client client = klv::clientFromEnvironment();
  std::unique_ptr<cli::Cmd> root = klv::rootCmd();
  // What the actions use: the client, and the --text flag once it is parsed.
  const klv::Api api{client, klv::addTextFlag(*root)};
  klv::addCommands(*root, api);
  cli::addCompletion(*root);
  const cli::Args words(argv + 1, argv + argc);
  // The one place that names the process's streams and decides its status.
  return cli::dispatch(*root, words, cli::Streams{stdout, stderr}).ok() ? 0 : 1;
}
