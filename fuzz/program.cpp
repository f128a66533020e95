#include "fuzz/program.h"

#include <cstdlib>
#include <memory>

#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cli/memory_streams.h"
#include "client/client.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/request.h"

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
  // Never used: every request goes to the stand-in. Its address is one no
  // server listens on, should that ever change.
  client::Client client = client::Client::New("http://127.0.0.1:9", "");
  auto standIn = [&run, &answer](std::string_view method, const std::string& path,
                                 const std::string* body) {
    run.requests.push_back(
        {std::string(method), path, body ? std::optional<std::string>(*body) : std::nullopt});
    if (answer.failure) return client::Result(text::Failure{*answer.failure});
    client::Response response;
    response.status = answer.status;
    if (answer.status != 304) response.body = client::Body(answer.body);
    return client::Result(std::move(response));
  };

  cli::MemoryStreams output;
  {
    // As main does it, the stand-in in place of the network and memory in
    // place of the process's streams.
    std::unique_ptr<cli::Cmd> root = klv::rootCmd();
    const cli::FlagDef& text = klv::addTextFlag(*root);
    const klv::Api api{client, text, standIn};
    klv::addCommands(*root, api);
    cli::addCompletion(*root);
    run.exitStatus = cli::dispatch(*root, words, output.streams()).ok() ? 0 : 1;
    run.text = text.boolValue();
  }
  output.finish();
  run.out = output.out();
  run.err = output.err();
  return run;
}

}  // namespace fuzz
