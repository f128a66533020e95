// The klv program as main runs it, with the way requests go out handed in:
// the whole command tree, built once per run, and one dispatch on it. Tests
// and fuzz targets run it in their own process with a stand-in sender and
// memory streams.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cli/output.h"
#include "cmd/klv/request.h"

namespace klv {

class Program {
 public:
  // The root with --text, the ten top-level commands in their fixed order,
  // and the completion commands, whose actions send through send.
  explicit Program(Api::Send send);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Dispatches words (the process arguments without the program's name) once
  // and gives the exit status: 0, or 1 after any failure.
  int run(const cli::Args& words, const cli::Streams& streams);

  cli::Cmd& root() { return *root_; }
  // The --text flag as the run left it.
  bool text() const { return api_.text.boolValue(); }

 private:
  std::unique_ptr<cli::Cmd> root_;
  Api api_;
};

}  // namespace klv
