// Fixtures shared by the end-to-end tests of client::Client: the recording
// server, its request log, a test certificate authority and a client aimed at
// a fixture.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "tests/support/process.h"
#include "tests/support/request_log.h"

namespace clienttest {

using testsupport::LoggedRequest;
using testsupport::readRequestLog;
using testsupport::Server;
using testsupport::TempDir;

// recorder.py answering with RESPONSES (a JSON list) and logging every request.
class Recorder {
 public:
  Recorder(const TempDir& dir, const std::string& name, const std::string& responses,
           std::vector<std::string> extra = {})
      : log_(dir.file(name + ".log")) {
    std::string responsesFile = dir.file(name + ".json");
    testsupport::writeFile(responsesFile, responses);
    std::vector<std::string> argv = {KLV_PYTHON3,   testsupport::serverScript("recorder.py"),
                                     "--log",       log_,
                                     "--responses", responsesFile};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<Server>(argv);
  }
  // "http://127.0.0.1:PORT" (https with --tls).
  const std::string& url() const { return server_->firstLine(); }
  std::string port() const { return url().substr(url().rfind(':') + 1); }
  std::vector<LoggedRequest> requests() const { return readRequestLog(log_); }

 private:
  std::string log_;
  std::unique_ptr<Server> server_;
};

// Limits for tests that do not test them: long enough for a loaded machine,
// short enough that a fault shows without a long wait.
inline constexpr client::TimeLimits kTestLimits{std::chrono::seconds(10), std::chrono::seconds(5)};

// hostile.py: one handler per fault, named by the first segment of the path.
class HostileServer {
 public:
  HostileServer() : server_({KLV_PYTHON3, testsupport::serverScript("hostile.py")}) {}
  const std::string& url() const { return server_.firstLine(); }
  std::string port() const { return url().substr(url().rfind(':') + 1); }
  // The base URL whose requests the handler named so answers.
  std::string base(const std::string& handler) const { return url() + "/" + handler; }

 private:
  Server server_;
};

// A client aimed at BASE with KEY.
inline client::Client clientFor(const std::string& base, const std::string& key = "",
                                client::TimeLimits limits = kTestLimits) {
  return client::Client::New(base, key, limits);
}

// A loopback port with nothing listening on it.
inline int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A certificate authority made with openssl for one test, and certificates it
// signs: ca.pem, and NAME.pem / NAME.key for each call of issue.
class TestCa {
 public:
  explicit TestCa(const TempDir& dir, const std::string& name = "ca") : dir_(dir), name_(name) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key(name), "-out", cert(name), "-days", "2", "-subj",
             "/CN=klv test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign"});
  }
  std::string cert(const std::string& name) const { return dir_.file(name + ".pem"); }
  std::string key(const std::string& name) const { return dir_.file(name + ".key"); }
  std::string caFile() const { return cert(name_); }

  // A server certificate NAME for the subject alternative names SANS
  // ("DNS:localhost,IP:127.0.0.1").
  void issue(const std::string& name, const std::string& sans) const {
    std::string extensions = dir_.file(name + ".ext");
    testsupport::writeFile(extensions,
                           "subjectAltName=" + sans + "\nextendedKeyUsage=serverAuth\n");
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             key(name), "-out", dir_.file(name + ".csr"), "-subj", "/CN=" + name});
    openssl({"x509", "-req", "-in", dir_.file(name + ".csr"), "-CA", caFile(), "-CAkey", key(name_),
             "-CAcreateserial", "-out", cert(name), "-days", "2", "-extfile", extensions});
  }

 private:
  static void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    auto result = testsupport::run(args);
    if (result.status != 0) ADD_FAILURE() << "openssl failed: " << result.err;
  }
  const TempDir& dir_;
  std::string name_;
};

}  // namespace clienttest
