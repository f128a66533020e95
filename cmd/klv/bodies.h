// Request-body parts that the thread and reply commands share.
#pragma once

#include <cstdint>

#include "cli/command.h"
#include "json/value.h"

namespace klv {

// Registers --up and --down; --down is accepted but never read.
void addVoteFlags(cli::Cmd& cmd);

// The vote direction: 1 when --up is true, -1 in every other case.
int16_t voteDir(const cli::Cmd& cmd);

// {"direction": voteDir(cmd)}
json::Value voteBody(const cli::Cmd& cmd);

// Registers --formal-code and --formal-env with the given help texts.
void addFormalFlags(cli::Cmd& cmd, const char* codeUsage, const char* envUsage);

// Adds "formal": {"code", "env"} to body when --formal-code was given, even
// empty; --formal-env alone adds nothing.
void addFormal(const cli::Cmd& cmd, json::Value& body);

}  // namespace klv
