// A recording forum for the end-to-end tests of klv's commands: the recorder
// fixture on loopback, klv runs pointed at it, and the requests it saw.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read_json.h"
#include "tests/support/process.h"

namespace commandstest {

// One request as the recorder saw it.
struct Request {
  std::string method;
  std::string target;  // raw request target: path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // body bytes

  // Value of the first header named name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

inline std::string base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    if (digit == std::string_view::npos) continue;  // "=" padding
    bits = (bits << 6) | static_cast<unsigned>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

inline Request parseLogLine(const std::string& line) {
  std::optional<json::Value> entry = json::readJson(line);
  Request request;
  if (!entry) return request;
  request.method = entry->find("method")->asString();
  request.target = entry->find("target")->asString();
  for (const json::Value& pair : entry->find("headers")->items()) {
    request.headers.emplace_back(pair.items()[0].asString(), pair.items()[1].asString());
  }
  request.body = base64Decode(entry->find("body_b64")->asString());
  return request;
}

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
  std::vector<Request> take() {
    std::vector<Request> requests;
    std::string log = testsupport::readFile(dir_.file("log"));
    size_t index = 0;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      if (index++ >= seen_) requests.push_back(parseLogLine(log.substr(start, end - start)));
      start = end + 1;
    }
    seen_ = index;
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
