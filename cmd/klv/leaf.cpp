#include "cmd/klv/leaf.h"

namespace klv {

std::unique_ptr<cli::Cmd> leafCmd(const char* use, const char* shortText, cli::Action action) {
  auto cmd = std::make_unique<cli::Cmd>(use, shortText);
  cmd->setAction(action);
  return cmd;
}

std::unique_ptr<cli::Cmd> idCmd(const char* use, const char* shortText, cli::Action action) {
  auto cmd = leafCmd(use, shortText, action);
  cmd->setArgsExact(1);
  return cmd;
}

}  // namespace klv
