// The requests a fixture server saw: recorder.py and proxy.py append one JSON
// line per request to their --log file, and the tests read them back here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// One request as a fixture logged it; members the fixture does not log
// (proxy.py logs no version or body) stay empty.
struct LoggedRequest {
  std::string method;
  std::string target;   // raw request target: path and query as sent
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;                                          // body bytes

  // The value of the first header named name (any case), nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// The requests in the log file at path, oldest first (none when it is missing).
// A line still being written is left for the next read; a line that is not a
// JSON object fails the running test.
std::vector<LoggedRequest> readRequestLog(const std::string& path);

}  // namespace testsupport
