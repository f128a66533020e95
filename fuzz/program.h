// One run of the klv program inside the fuzzing process: the command tree
// built as main builds it, the words dispatched with memory streams for its
// output, and every request answered by a stand-in instead of the network.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/flag.h"

namespace fuzz {

// What the stand-in answers to a request.
struct StandInAnswer {
  int status = 200;
  std::string body;
  std::optional<std::string> failure;  // a transport error instead of a response
};

// A request the program made.
struct SentRequest {
  std::string method;
  std::string path;
  std::optional<std::string> body;

  bool operator==(const SentRequest&) const = default;
};

struct ProgramRun {
  int exitStatus = 0;
  std::string out, err;
  std::vector<SentRequest> requests;
  bool text = false;  // the --text flag as the run left it

  bool operator==(const ProgramRun&) const = default;
};

ProgramRun runProgram(const cli::Args& words, const StandInAnswer& answer);

// Clears the environment variables that would make a run reach beyond the
// process (proxies, a debug file, a base URL or key); idempotent.
void isolateEnvironment();

}  // namespace fuzz
