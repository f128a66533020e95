// The paging flags that every listing shares, and their query text.
#pragma once

#include <string>

#include "cli/command.h"

namespace klv {

// Registers --limit (default 20) and --offset (default 0).
void addPagingFlags(cli::Cmd& cmd);

// "limit=%d&offset=%d"; both always appear, also at their defaults.
std::string pagingQuery(const cli::Cmd& cmd);

}  // namespace klv
