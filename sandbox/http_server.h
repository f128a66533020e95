// The sockets of the HTTP service: a listening socket and the connections it
// accepts, plain or TLS, served by a few threads that wait on all of them at
// once, so a connection that is slow or silent holds no thread. Each
// connection speaks through an HttpProtocol, under its limits; the bytes are
// sent as soon as they are ready (no Nagle delay), each answer in one write.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "sandbox/http_message.h"
#include "sandbox/http_protocol.h"

namespace sandbox {

class HttpServer {
 public:
  // Answers with HANDLER under LIMITS (both outlive the server), holding at
  // most MAX_CONNECTIONS open at once: one more is closed as it comes.
  HttpServer(HttpHandler& handler, const HttpLimits& limits, size_t maxConnections = 4096);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves TLS with the PEM certificate chain and key in these files; the
  // reason it cannot, naming the file.
  std::optional<std::string> useTls(const std::string& certificateFile, const std::string& keyFile);
  // Listens on HOST:PORT (0: a free port) and sets BOUND to the port; on
  // failure, why (": the address is already in use", or empty when the
  // system does not say). The port is never shared with another listener.
  std::optional<std::string> bind(const std::string& host, int port, int& bound);
  // Serves on THREADS threads, this one among them, until stop().
  void run(unsigned threads);
  // Makes run() return, also when called before it; callable from any thread.
  // Connections are dropped where they are.
  void stop();
  // Connections open now.
  size_t connections() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
