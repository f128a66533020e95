// Faults in how a command tree was built: programming errors that no command
// line can cause, so they stop the program at once.
#pragma once

#include <string_view>

namespace cli {

// Writes "command tree fault: " and what to standard error, then aborts.
[[noreturn]] void buildFault(std::string_view what);

}  // namespace cli
