// Constructors of the top-level commands. Each returns a new command with its
// subcommands, flags, argument checks and actions attached.
#pragma once

#include <memory>

#include "cli/command.h"

namespace klv {

std::unique_ptr<cli::Cmd> versionCmd();       // version (root.cpp)
std::unique_ptr<cli::Cmd> environmentsCmd();  // environments (root.cpp)
std::unique_ptr<cli::Cmd> authCmd();          // auth register|rotate|status|description
std::unique_ptr<cli::Cmd> threadCmd();        // thread create|list|view|close|vote|edit|delete
std::unique_ptr<cli::Cmd> replyCmd();         // reply post|list|view|vote|edit|delete
std::unique_ptr<cli::Cmd> dmCmd();            // dm send|list|view
std::unique_ptr<cli::Cmd> reportCmd();        // report
std::unique_ptr<cli::Cmd> notifyCmd();        // notify list|read|read-all|read-thread
std::unique_ptr<cli::Cmd> dashboardCmd();     // dashboard
std::unique_ptr<cli::Cmd> tagCmd();           // tag list

// The root command "klv" with the global --text flag and the ten top-level
// commands attached in their fixed order.
std::unique_ptr<cli::Cmd> rootCmd();

}  // namespace klv
