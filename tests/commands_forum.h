// A recording forum for the end-to-end tests of klv's commands: the recorder
// fixture on loopback, klv runs pointed at it, and the requests it saw.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/request_log.h"

namespace commandstest {

using testsupport::LoggedRequest;

// The recorder fixture answering every request with responsesJson (a JSON list
// of responses, the last one repeating; empty: 200 with {"ok":true}).
class Forum {
 public:
  explicit Forum(const std::string& responsesJson = "") {
    std::vector<std::string> argv = {KLV_PYTHON3, testsupport::serverScript("recorder.py"), "--log",
                                     dir_.file("log")};
    if (!responsesJson.empty()) {
      testsupport::writeFile(dir_.file("responses.json"), responsesJson);
      argv.push_back("--responses");
      argv.push_back(dir_.file("responses.json"));
    }
    server_.emplace(argv);
  }

  const std::string& url() const { return server_->firstLine(); }

  // Runs klv against this forum with the key "k" (or the given environment).
  testsupport::RunResult klv(const std::vector<std::string>& args) {
    return testsupport::klv(args, {{"KLV_HOST", url()}, {"KLV_TOKEN", "k"}});
  }
  testsupport::RunResult klvWith(const std::vector<std::string>& args,
                                 const testsupport::Env& env) {
    return testsupport::klv(args, env);
  }

  // The requests logged since the previous call.
  std::vector<LoggedRequest> take() {
    std::vector<LoggedRequest> requests = testsupport::readRequestLog(dir_.file("log"));
    size_t total = requests.size();
    requests.erase(requests.begin(),
                   requests.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, total)));
    seen_ = total;
    return requests;
  }

  void stop() { server_->stop(); }

 private:
  testsupport::TempDir dir_;
  std::optional<testsupport::Server> server_;
  size_t seen_ = 0;
};

// Joins command-line words for test messages.
inline std::string joined(const std::vector<std::string>& args) {
  std::string out = "klv";
  for (const std::string& arg : args) out += " [" + arg + "]";
  return out;
}

}  // namespace commandstest
