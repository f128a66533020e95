/*
 * Builds commands in two layers: leafCmd makes one that carries just an action, and idCmd adds an
 * argument count to it.
 */
#include "cmd/klv/leaf.h"

#include <utility>

namespace klv {

std::unique_ptr<cli::Cmd> leafCmd(const char* use, const char* shortText, cli::Action action) {
  auto cmd = std::make_unique<cli::Cmd>(use, shortText);
  cmd->setAction(std::move(action));
  return cmd;
}

std::unique_ptr<cli::Cmd> idCmd(const char* use, const char* shortText, cli::Action action) {
  auto cmd = leafCmd(use, shortText, std::move(action));
  // This count is what lets actions read args[0] without testing the size first.
  cmd->setArgsExact(1);
  return cmd;
}

}  // namespace klv
