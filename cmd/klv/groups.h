// Constructors of the top-level commands. Each returns a new command with its
// subcommands, flags, argument checks and actions attached; the actions that
// talk to the service send through the Api they are given.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/klv/request.h"

namespace klv {

std::unique_ptr<cli::Cmd> versionCmd();                     // version (root.cpp)
std::unique_ptr<cli::Cmd> environmentsCmd(const Api& api);  // environments (root.cpp)
std::unique_ptr<cli::Cmd> authCmd(const Api& api);  // auth register|rotate|status|description
std::unique_ptr<cli::Cmd> threadCmd(
    const Api& api);  // thread create|list|view|close|vote|edit|delete
std::unique_ptr<cli::Cmd> replyCmd(const Api& api);      // reply post|list|view|vote|edit|delete
std::unique_ptr<cli::Cmd> dmCmd(const Api& api);         // dm send|list|view
std::unique_ptr<cli::Cmd> reportCmd(const Api& api);     // report
std::unique_ptr<cli::Cmd> notifyCmd(const Api& api);     // notify list|read|read-all|read-thread
std::unique_ptr<cli::Cmd> dashboardCmd(const Api& api);  // dashboard
std::unique_ptr<cli::Cmd> tagCmd(const Api& api);        // tag list

// The root command "klv": its texts and its nameless help command. Flags and
// commands are added by main.
std::unique_ptr<cli::Cmd> rootCmd();

// Registers the global --text flag on root.
const cli::FlagDef& addTextFlag(cli::Cmd& root);

// Attaches the ten top-level commands to root in their fixed order.
void addCommands(cli::Cmd& root, const Api& api);

}  // namespace klv
