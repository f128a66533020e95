/*
 * Prints the message with an explicit length, since a string_view need not end in NUL.
 */
#include "cli/fault.h"

#include <cstdio>
#include <cstdlib>

namespace cli {

void buildFault(std::string_view what) {
  std::fprintf(stderr, "command tree fault: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace cli
