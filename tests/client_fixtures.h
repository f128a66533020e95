// Fixtures shared by the end-to-end tests of client::Client: the recording
// server, its request log, a test certificate authority and a client aimed at
// a fixture.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "json/read_json.h"
#include "tests/support/process.h"

namespace clienttest {

using testsupport::Server;
using testsupport::TempDir;

inline std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

inline std::string base64Decode(std::string_view text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || !at || !c) break;
    value = (value << 6) | static_cast<unsigned>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// One request as a fixture logged it.
struct Logged {
  std::string method, target, version, body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of header NAME (any case), nullopt when absent.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (lower(key) == lower(name)) return value;
    }
    return std::nullopt;
  }
};

// The JSON-lines log written by recorder.py or proxy.py.
inline std::vector<Logged> readLog(const std::string& path) {
  std::vector<Logged> entries;
  std::istringstream lines(testsupport::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    auto value = json::readJson(line);
    if (!value) continue;
    Logged entry;
    auto text = [&](const char* key) {
      const json::Value* member = value->find(key);
      return member ? member->asString() : std::string();
    };
    entry.method = text("method");
    entry.target = text("target");
    entry.version = text("version");
    entry.body = base64Decode(text("body_b64"));
    for (const json::Value& pair : value->find("headers")->items()) {
      entry.headers.emplace_back(pair.items()[0].asString(), pair.items()[1].asString());
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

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
  std::vector<Logged> requests() const { return readLog(log_); }

 private:
  std::string log_;
  std::unique_ptr<Server> server_;
};

// A client aimed at BASE with KEY.
inline client::Client clientFor(const std::string& base, const std::string& key = "") {
  return client::Client::New(base, key);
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
