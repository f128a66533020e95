// For the program's own tests: one run of klv in the test's process, as main
// runs it, with memory streams and a stand-in in place of the network that
// records each request and answers {"ok":true}.
#pragma once

#include <string>
#include <vector>

#include "cli/memory_streams.h"
#include "cmd/klv/program.h"

namespace klv::testing {

struct InProcessRun {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<Request> sent;
};

inline InProcessRun runInProcess(const cli::Args& words) {
  InProcessRun run;
  Program program([&run](const Request& request) {
    run.sent.push_back(request);
    client::Response ok;
    ok.status = 200;
    ok.body = client::Body(R"({"ok":true})");
    return client::Result(std::move(ok));
  });
  cli::MemoryStreams output;
  run.status = program.run(words, output.streams());
  output.finish();
  run.out = output.out();
  run.err = output.err();
  return run;
}

// A program whose requests are never answered, for tests that only look at
// its tree.
inline Api::Send unanswered() {
  return [](const Request&) { return client::Result(text::Failure{"no request is expected"}); };
}

}  // namespace klv::testing
