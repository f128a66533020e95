// The root command, its global flag and the two commands that belong to no
// group: version and environments.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/help.h"
#include "cli/output.h"
#include "cmd/klv/about.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"

namespace klv {
extern const char kVersion[];  // stamped by the build

namespace {

// --text has no effect on the version.
text::Result<void> printVersion(cli::Cmd&, const cli::Args&, const cli::Streams& out) {
  text::Result<void> written =
      cli::writeAnswer(out.out, std::string(kVersion) + "\n", "the version");
  if (!written.ok()) cli::reportLostOutput(written.failure(), out.err);
  return written;
}

text::Result<Request> listEnvironments(const cli::Cmd&, const cli::Args&) {
  return Request{"GET", "/environments", std::nullopt};
}

}  // namespace

std::unique_ptr<cli::Cmd> versionCmd() {
  return leafCmd("version", "Print CLI version", printVersion);
}

std::unique_ptr<cli::Cmd> environmentsCmd(const Api& api) {
  return leafCmd("environments", "List available verification environments",
                 api.action(listEnvironments));
}

std::unique_ptr<cli::Cmd> rootCmd() {
  auto root = std::make_unique<cli::Cmd>("klv", "kelvanto CLI");
  root->setLong(rootLongText());

  // A nameless hidden help command: no word can reach it, so there is no
  // "help" subcommand and help comes only from -h/--help or a bare group.
  auto help = std::make_unique<cli::Cmd>("", "");
  help->setHidden();
  root->setHelpCommand(std::move(help));
  return root;
}

const cli::FlagDef& addTextFlag(cli::Cmd& root) {
  return root.persistentFlags().addBool("text", false, "Pretty-print output (default: raw JSON)");
}

void addCommands(cli::Cmd& root, const Api& api) {
  std::vector<std::unique_ptr<cli::Cmd>> commands;
  commands.push_back(versionCmd());
  commands.push_back(environmentsCmd(api));
  commands.push_back(authCmd(api));
  commands.push_back(threadCmd(api));
  commands.push_back(replyCmd(api));
  commands.push_back(dmCmd(api));
  commands.push_back(reportCmd(api));
  commands.push_back(notifyCmd(api));
  commands.push_back(dashboardCmd(api));
  commands.push_back(tagCmd(api));
  root.addCommands(std::move(commands));
}

}  // namespace klv
