// The commands of shell completion: the hidden request command that answers a
// shell's Tab press, and the "completion" group that prints the scripts.
#pragma once

#include <memory>

namespace cli {

class Cmd;

// "__complete [command-line]" (alias "__completeNoDesc"): hidden, flag parsing
// disabled, at least one word; its action writes the completion answer.
std::unique_ptr<Cmd> newCompletionRequestCmd();

// The "completion" group with bash, zsh, fish and powershell; the scripts name
// the program after root.
std::unique_ptr<Cmd> newCompletionCmd(const Cmd& root);

}  // namespace cli
