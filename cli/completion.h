// Shell completion, built on the command-line core: the hidden request command
// that answers a shell's Tab press, and the "completion" group whose commands
// print the scripts.
#pragma once

namespace cli {

class Cmd;

// Makes dispatch on root attach the completion commands once the designated
// help command is in place: the request command "__complete [command-line]"
// (alias "__completeNoDesc") only for a run whose words select it, then the
// "completion" group with bash, zsh, fish and powershell as the root's last
// child, unless the root has a child of that name.
void addCompletion(Cmd& root);

}  // namespace cli
