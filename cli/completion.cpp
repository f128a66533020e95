#include "cli/completion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/command.h"
#include "cli/complete.h"

namespace cli {

// The script templates, embedded from cli/completion/ when the program is built.
namespace scripts {
extern const std::string_view bash;
extern const std::string_view zsh;
extern const std::string_view fish;
extern const std::string_view powershell;
}  // namespace scripts

namespace {

constexpr std::string_view kRequestName = "__complete";
constexpr std::string_view kRequestNoDescName = "__completeNoDesc";

Cmd& rootOf(Cmd& cmd) {
  Cmd* c = &cmd;
  while (c->parent()) c = c->parent();
  return *c;
}

// Writes all of text to stdout at once; false when that failed.
bool writeOut(std::string_view text) {
  size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && written == text.size();
}

Status answerRequest(Cmd& cmd, const Args& words) {
  Cmd& root = rootOf(cmd);
  Completion completion = completeWords(root, words);
  if (!completion.error.empty()) {
    std::string line = "[Debug] [Error] " + completion.error + "\n";
    std::fputs(line.c_str(), stderr);
    appendDebugFile(line);
  }
  bool noDesc = cmd.calledAs() == kRequestNoDescName;
  AnswerOptions options = answerOptionsFromEnv(root.name(), noDesc);
  writeOut(answerText(completion, options));
  std::string closing =
      "Completion ended with directive: " + directiveNames(completion.directive) + "\n";
  std::fputs(closing.c_str(), stderr);
  return Status::ok();
}

template <Shell shell>
Status writeScript(Cmd& cmd, const Args&) {
  std::string script = completionScript(shell, rootOf(cmd).name(), !cmd.getBool("no-descriptions"));
  if (!writeOut(script)) {
    return Status::error(std::string("cannot write the completion script: ") +
                         std::strerror(errno));
  }
  return Status::ok();
}

using ScriptAction = Status (*)(Cmd& cmd, const Args& args);
constexpr ScriptAction kScriptActions[] = {writeScript<Shell::Bash>, writeScript<Shell::Zsh>,
                                           writeScript<Shell::Fish>,
                                           writeScript<Shell::PowerShell>};

// Replaces every "{{key}}" of text by its value.
std::string fill(std::string_view text,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(text.size() + 1024);
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view key = text.substr(open + 2, close - open - 2);
    out.append(text, pos, open - pos);
    pos = close + 2;
    bool known = false;
    for (const auto& [name, value] : values) {
      if (name != key) continue;
      out += value;
      known = true;
      break;
    }
    if (!known) out.append(text, open, pos - open);
  }
  out.append(text, pos);
  return out;
}

// The program name made a fish or PowerShell identifier: "-", ":" and any
// other character that cannot stand in a variable name become "_".
std::string identifier(std::string_view program) {
  std::string id(program);
  for (char& c : id) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) c = '_';
  }
  return id;
}

std::string headerLine(std::string_view shellName, std::string_view program) {
  std::string name(program);
  if (name.size() < 36) name.append(36 - name.size(), ' ');
  return "# " + std::string(shellName) + " completion for " + name + " -*- shell-script -*-";
}

struct ShellTraits {
  std::string_view name;
  std::string_view script;
};

ShellTraits traits(Shell shell) {
  switch (shell) {
    case Shell::Bash:
      return {"bash", scripts::bash};
    case Shell::Zsh:
      return {"zsh", scripts::zsh};
    case Shell::Fish:
      return {"fish", scripts::fish};
    case Shell::PowerShell:
      return {"powershell", scripts::powershell};
  }
  return {"bash", scripts::bash};
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Long texts name the program "klv"; the real root's name is put in its place.
std::string longText(std::string_view text, std::string_view program) {
  return replaceAll(std::string(text), "klv", program);
}

constexpr std::string_view kGroupLong =
    "Generate the autocompletion script for klv for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

constexpr std::string_view kBashLong =
    "Generate the autocompletion script for the bash shell.\n\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <(klv completion bash)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\tklv completion bash > /etc/bash_completion.d/klv\n\n"
    "#### macOS:\n\n"
    "\tklv completion bash > $(brew --prefix)/etc/bash_completion.d/klv\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kZshLong =
    "Generate the autocompletion script for the zsh shell.\n\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <(klv completion zsh)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\tklv completion zsh > \"${fpath[1]}/_klv\"\n\n"
    "#### macOS:\n\n"
    "\tklv completion zsh > $(brew --prefix)/share/zsh/site-functions/_klv\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kFishLong =
    "Generate the autocompletion script for the fish shell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\tklv completion fish | source\n\n"
    "To load completions for every new session, execute once:\n\n"
    "\tklv completion fish > ~/.config/fish/completions/klv.fish\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kPowerShellLong =
    "Generate the autocompletion script for powershell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\tklv completion powershell | Out-String | Invoke-Expression\n\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n";

std::unique_ptr<Cmd> shellCmd(Shell shell, std::string_view longTemplate,
                              std::string_view program) {
  std::string name(traits(shell).name);
  auto cmd = std::make_unique<Cmd>(name, "Generate the autocompletion script for " + name);
  cmd->setLong(longText(longTemplate, program));
  cmd->setArgsNone();
  cmd->setAction(kScriptActions[static_cast<int>(shell)]);
  cmd->flags().addBool("no-descriptions", false, "disable completion descriptions");
  return cmd;
}

}  // namespace

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  ShellTraits t = traits(shell);
  return fill(t.script,
              {
                  {"header", headerLine(t.name, program)},
                  {"prog", std::string(program)},
                  {"ident", identifier(program)},
                  {"request", std::string(descriptions ? kRequestName : kRequestNoDescName)},
                  {"active_help_marker", std::string(kActiveHelpMarker)},
                  {"active_help_var", envVarName(program, "ACTIVE_HELP")},
                  {"dir_error", std::to_string(kDirectiveError)},
                  {"dir_no_space", std::to_string(kDirectiveNoSpace)},
                  {"dir_no_file", std::to_string(kDirectiveNoFileComp)},
                  {"dir_filter_ext", std::to_string(kDirectiveFilterFileExt)},
                  {"dir_filter_dirs", std::to_string(kDirectiveFilterDirs)},
                  {"dir_keep_order", std::to_string(kDirectiveKeepOrder)},
              });
}

bool isCompletionCommand(const Cmd& cmd) {
  Action action = cmd.action();
  const ScriptAction* script = action.target<ScriptAction>();
  for (ScriptAction a : kScriptActions) {
    if (script && *script == a) return true;
  }
  return false;
}

std::unique_ptr<Cmd> newCompletionRequestCmd() {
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
  cmd->setAction(answerRequest);
  return cmd;
}

std::unique_ptr<Cmd> newCompletionCmd(const Cmd& root) {
  std::string program = root.name();
  auto group = std::make_unique<Cmd>("completion",
                                     "Generate the autocompletion script for the specified shell");
  group->setLong(longText(kGroupLong, program));
  group->setArgsNone();
  group->add(shellCmd(Shell::Bash, kBashLong, program)).setNoFlagsInUseLine();
  group->add(shellCmd(Shell::Zsh, kZshLong, program));
  group->add(shellCmd(Shell::Fish, kFishLong, program));
  group->add(shellCmd(Shell::PowerShell, kPowerShellLong, program));
  return group;
}

}  // namespace cli
