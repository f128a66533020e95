/*
 * Keeps two flags and their query text in step: pagingQuery reads by name the integers that
 * addPagingFlags must have registered on the same command.
 */
#include "cmd/klv/paging.h"

namespace klv {

void addPagingFlags(cli::Cmd& cmd) {
  cmd.flags().addInt("limit", 20, "Limit");
  cmd.flags().addInt("offset", 0, "Offset");
}

std::string pagingQuery(const cli::Cmd& cmd) {
  return "limit=" + std::to_string(cmd.getInt("limit")) +
         "&offset=" + std::to_string(cmd.getInt("offset"));
}

}  // namespace klv
