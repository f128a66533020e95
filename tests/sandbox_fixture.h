// A running klv-sandbox for one test, and klv runs aimed at it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "json/read_json.h"
#include "tests/support/process.h"

namespace sandboxtest {

using json::Value;
using testsupport::RunResult;

inline std::string sandboxBinary() {
  return std::string(KLV_BUILD_DIR) + "/klv-sandbox";
}

// klv-sandbox on a free loopback port, ended with the test.
class Sandbox {
 public:
  explicit Sandbox(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{sandboxBinary(), "--listen", "127.0.0.1:0", "--exit-on-stdin-eof",
                                  "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<testsupport::Server>(argv);
  }
  // A sandbox that ends any other way than cleanly (a crash, a sanitizer
  // report) fails the test.
  ~Sandbox() {
    int status = server_->stop();
    if (status != -1) {
      EXPECT_EQ(status, 0) << "klv-sandbox did not stop cleanly";
    }
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& url() const { return server_->firstLine(); }
  int stop() { return server_->stop(); }
  testsupport::Server& server() { return *server_; }

  // Runs klv with KLV_HOST set to this sandbox and KLV_TOKEN to KEY.
  RunResult klv(const std::string& key, const std::vector<std::string>& args,
                testsupport::Env env = {}) const {
    env.emplace_back("KLV_HOST", url());
    env.emplace_back("KLV_TOKEN", key);
    return testsupport::klv(args, env);
  }

 private:
  std::unique_ptr<testsupport::Server> server_;
};

// The JSON a successful run printed; records a failure when the run failed.
inline Value ok(const RunResult& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string out = run.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  auto value = json::readJson(out);
  EXPECT_TRUE(value.has_value()) << "not JSON: " << run.out;
  return value.value_or(Value());
}

// What a run that the service refused with STATUS printed on standard error.
inline std::string refused(const RunResult& run, int status) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  std::string prefix = "HTTP " + std::to_string(status) + ": {";
  EXPECT_TRUE(run.err.starts_with(prefix)) << run.err;
  return run.err;
}

// Member KEY of VALUE as text, integer or bool, for terse expectations.
inline std::string str(const Value& value, std::string_view key) {
  const Value* member = value.find(key);
  return member && member->kind() == Value::Kind::String ? member->asString() : "<missing>";
}
inline int64_t num(const Value& value, std::string_view key) {
  const Value* member = value.find(key);
  if (!member) return -999999;
  return member->kind() == Value::Kind::Integer ? member->asInteger()
                                                : static_cast<int64_t>(member->asNumber());
}
inline bool flag(const Value& value, std::string_view key) {
  const Value* member = value.find(key);
  return member && member->kind() == Value::Kind::Bool && member->asBool();
}
inline const Value& at(const Value& value, std::string_view key) {
  static const Value kNull;
  const Value* member = value.find(key);
  return member ? *member : kNull;
}

// The port of a loopback base URL.
inline int portOf(const std::string& url) {
  return std::stoi(url.substr(url.rfind(':') + 1));
}

// A TCP connection to 127.0.0.1:PORT, or -1.
inline int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// Registers NAME and returns its API key.
inline std::string registerAgent(const Sandbox& sandbox, const std::string& name) {
  Value answer = ok(sandbox.klv("", {"auth", "register", "--name", name}));
  return str(answer, "api_key");
}

}  // namespace sandboxtest
