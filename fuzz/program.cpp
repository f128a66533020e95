/*
 * Runs the command-line program inside the process: a callable takes the network's place, records
 * each request and gives the same configured answer every time, while memory streams catch the
 * output. The host, token and proxy variables are unset first, so that the caller's environment
 * does not steer a run.
 */
#include "fuzz/program.h"

#include <cstdlib>
#include <memory>

#include "cli/memory_streams.h"
#include "client/client.h"
#include "cmd/klv/program.h"

namespace fuzz {

void isolateEnvironment() {
  for (const char* name :
       {"KLV_HOST", "KLV_TOKEN", "BASH_COMP_DEBUG_FILE", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
        "http_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
}

ProgramRun runProgram(const cli::Args& words, const StandInAnswer& answer) {
  isolateEnvironment();
  ProgramRun run;
  auto standIn = [&run, &answer](const klv::Request& request) {
    run.requests.push_back({request.method, request.path, request.bodyText()});
    // The request is already recorded here; a failure takes precedence over status and body.
    if (answer.failure) return client::Result(text::Failure{*answer.failure});
    client::Response response;
    response.status = answer.status;
    // In HTTP a 304 response carries no body.
    if (answer.status != 304) response.body = client::Body(answer.body);
    return client::Result(std::move(response));
  };
  cli::MemoryStreams output;
  {
    // As main runs it, the stand-in in place of the network and memory in
    // place of the process's streams.
    klv::Program program(standIn);
    run.exitStatus = program.run(words, output.streams());
    run.text = program.text();
  }
  output.finish();
  run.out = output.out();
  run.err = output.err();
  return run;
}

}  // namespace fuzz
