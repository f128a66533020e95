// Building blocks of the command constructors.
#pragma once

#include <memory>

#include "cli/command.h"

namespace klv {

// A runnable command without an argument check: extra words are ignored.
std::unique_ptr<cli::Cmd> leafCmd(const char* use, const char* shortText, cli::Action action);

// A runnable command that takes exactly one identifier.
std::unique_ptr<cli::Cmd> idCmd(const char* use, const char* shortText, cli::Action action);

}  // namespace klv
