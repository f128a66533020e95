#include "cli/completion.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/complete.h"
#include "cli/completion_script.h"
#include "cli/find.h"
#include "cli/help.h"
#include "cli/output.h"

namespace cli {
namespace {

Cmd& rootOf(Cmd& cmd) {
  Cmd* c = &cmd;
  while (c->parent()) c = c->parent();
  return *c;
}

// Writes line to err as it stands; a failed write has nowhere else to go.
void writeLine(std::FILE* err, const std::string& line) {
  (void)std::fwrite(line.data(), 1, line.size(), err);
  (void)std::fflush(err);
}

// Answers the request for words, which always succeeds as far as the shell is
// concerned: what cannot be completed is said on standard error and answered
// with no candidates. Only an answer that cannot be written fails the run.
text::Result<void> answerRequest(Cmd& cmd, const Args& words,
                                 const std::vector<const Cmd*>& offerNothing,
                                 const Streams& streams) {
  // Read before completing: finding the words may find this same command
  // again (a line that starts with a request name) and note the word it was
  // called by there.
  bool noDesc = cmd.calledAs() == kRequestNoDescName;
  Cmd& root = rootOf(cmd);
  text::Result<Completion> completed = completeWords(root, words, offerNothing);
  Completion completion;
  if (completed.ok()) {
    completion = std::move(completed).value();
  } else {
    std::string line = "[Debug] [Error] " + completed.failure().message + "\n";
    writeLine(streams.err, line);
    appendDebugFile(line);
  }
  AnswerOptions options = answerOptionsFromEnv(root.name(), noDesc);
  text::Result<void> written =
      writeAnswer(streams.out, answerText(completion, options), "the completion answer");
  if (!written.ok()) {
    reportLostOutput(written.failure(), streams.err);
    return written;
  }
  writeLine(streams.err,
            "Completion ended with directive: " + directiveNames(completion.directive) + "\n");
  return {};
}

// A script that cannot be written fails as an execution error of its command
// line, with the usage: unlike the help or an answer, it is what the command
// was asked to make. A reader that has gone away already knows, as with every
// answer.
text::Result<void> writeScript(Shell shell, Cmd& cmd, const Streams& streams) {
  std::string script = completionScript(shell, rootOf(cmd).name(), !cmd.getBool("no-descriptions"));
  text::Result<void> written = writeAnswer(streams.out, script, "the completion script");
  if (!written.ok() && written.failure().error != EPIPE) {
    reportFailure(FailureKind::Execution, written.failure().message, cmd, streams.err);
  }
  return written;
}

constexpr std::string_view kGroupLong =
    "Generate the autocompletion script for {{prog}} for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

constexpr std::string_view kBashLong =
    "Generate the autocompletion script for the bash shell.\n\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <({{prog}} completion bash)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\t{{prog}} completion bash > /etc/bash_completion.d/{{prog}}\n\n"
    "#### macOS:\n\n"
    "\t{{prog}} completion bash > $(brew --prefix)/etc/bash_completion.d/{{prog}}\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kZshLong =
    "Generate the autocompletion script for the zsh shell.\n\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <({{prog}} completion zsh)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\t{{prog}} completion zsh > \"${fpath[1]}/_{{prog}}\"\n\n"
    "#### macOS:\n\n"
    "\t{{prog}} completion zsh > $(brew --prefix)/share/zsh/site-functions/_{{prog}}\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kFishLong =
    "Generate the autocompletion script for the fish shell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\t{{prog}} completion fish | source\n\n"
    "To load completions for every new session, execute once:\n\n"
    "\t{{prog}} completion fish > ~/.config/fish/completions/{{prog}}.fish\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kPowerShellLong =
    "Generate the autocompletion script for powershell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\t{{prog}} completion powershell | Out-String | Invoke-Expression\n\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n";

std::string_view longTemplate(Shell shell) {
  switch (shell) {
    case Shell::Bash:
      return kBashLong;
    case Shell::Zsh:
      return kZshLong;
    case Shell::Fish:
      return kFishLong;
    case Shell::PowerShell:
      return kPowerShellLong;
  }
  return kBashLong;
}

// A help text with the program's name in place of its "{{prog}}" marks.
std::string longText(std::string_view text, std::string_view program) {
  return fillTemplate(text, {{"prog", std::string(program)}});
}

std::unique_ptr<Cmd> shellCmd(Shell shell, std::string_view program) {
  std::string name(shellName(shell));
  auto cmd = std::make_unique<Cmd>(name, "Generate the autocompletion script for " + name);
  cmd->setLong(longText(longTemplate(shell), program));
  cmd->setArgsNone();
  cmd->setAction([shell](Cmd& self, const Args&, const Streams& streams) {
    return writeScript(shell, self, streams);
  });
  cmd->flags().addBool("no-descriptions", false, "disable completion descriptions");
  if (shell == Shell::Bash) cmd->setNoFlagsInUseLine();
  return cmd;
}

std::unique_ptr<Cmd> completionGroup(std::string_view program) {
  auto group = std::make_unique<Cmd>("completion",
                                     "Generate the autocompletion script for the specified shell");
  group->setLong(longText(kGroupLong, program));
  group->setArgsNone();
  for (Shell shell : kShells) group->add(shellCmd(shell, program));
  return group;
}

// offerNothing: the completion commands, which offer nothing when completed.
std::unique_ptr<Cmd> requestCmd(std::vector<const Cmd*> offerNothing) {
  auto cmd =
      std::make_unique<Cmd>(std::string(kRequestName) + " [command-line]",
                            "Request shell completion choices for the specified command-line");
  cmd->setLong(
      "__complete is a special command that is used by the shell completion logic\n"
      "to request completion choices for the specified command-line.");
  cmd->addAlias(std::string(kRequestNoDescName));
  cmd->setHidden();
  cmd->setNoFlagsInUseLine();
  cmd->disableFlagParsing();
  cmd->setArgsAtLeast(1);
  cmd->setAction([offerNothing = std::move(offerNothing)](Cmd& self, const Args& words,
                                                          const Streams& streams) {
    return answerRequest(self, words, offerNothing, streams);
  });
  return cmd;
}

// Whether finding would select the request command, were it attached last:
// finding takes the first command word to the first child that answers to it,
// and the request command has no children to go on to.
bool selectsRequest(const Cmd& root, const Args& words) {
  const size_t first = firstCommandWord(root.effectiveFlags(), words);
  if (first == words.size()) return false;
  const std::string& word = words[first];
  return (word == kRequestName || word == kRequestNoDescName) && root.child(word) == nullptr;
}

void attachCompletionCommands(Cmd& root, const Args& words) {
  std::unique_ptr<Cmd> group;
  std::vector<const Cmd*> offerNothing;
  if (root.child("completion") == nullptr) {
    group = completionGroup(root.name());
    offerNothing.push_back(group.get());
    for (const auto& shell : group->children()) offerNothing.push_back(shell.get());
  }
  // Only a run that asks for candidates has the request command, so it never
  // shows in help, usage, suggestions or the root's widest child name.
  if (selectsRequest(root, words)) root.add(requestCmd(std::move(offerNothing)));
  if (group != nullptr) root.add(std::move(group));
}

}  // namespace

void addCompletion(Cmd& root) {
  // Attached by each run's dispatch, not here, because the request command
  // exists only for a run whose words select it.
  root.addTreeStep(attachCompletionCommands);
}

}  // namespace cli
