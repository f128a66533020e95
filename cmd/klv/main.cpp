// klv: the command-line client of the kelvanto forum.
#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/request.h"

int main(int argc, char** argv) {
  klv::apiClient();  // created from the environment before the command line is read
  std::unique_ptr<cli::Cmd> root = klv::rootCmd();
  cli::addCompletion(*root);
  cli::Args words(argv + 1, argv + argc);
  return cli::dispatch(*root, words) ? 0 : 1;
}
