// klv: the command-line client of the kelvanto forum.
#include <cstdio>

#include "client/client.h"
#include "cmd/klv/environment.h"
#include "cmd/klv/program.h"

int main(int argc, char** argv) {
  // The environment is read first, before anything else, on every run.
  client::Client client = klv::clientFromEnvironment();
  klv::Program program(klv::sendThrough(client));
  // The one place that names the process's streams and decides its status.
  return program.run(cli::Args(argv + 1, argv + argc), cli::Streams{stdout, stderr});
}
