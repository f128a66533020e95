// The commands of shell completion: the hidden request command that answers a
// shell's Tab press, and the "completion" group that prints the scripts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cli {

class Cmd;

// "__complete [command-line]" (alias "__completeNoDesc"): hidden, flag parsing
// disabled, at least one word; its action writes the completion answer.
std::unique_ptr<Cmd> newCompletionRequestCmd();

// The "completion" group with bash, zsh, fish and powershell; the scripts name
// the program after root.
std::unique_ptr<Cmd> newCompletionCmd(const Cmd& root);

// True for the four shell commands under "completion".
bool isCompletionCommand(const Cmd& cmd);

// The four shells a script is written for.
enum class Shell { Bash, Zsh, Fish, PowerShell };

// The completion script of shell for the program named program; it requests
// candidates with "__completeNoDesc" when descriptions is false.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace cli
