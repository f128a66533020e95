// The HTTP face of the forum: decodes requests for Forum::handle and writes
// its answers as JSON with entity tags, 304s, gzip and a body size limit.
// Connections are served by workers started on demand, each under time limits,
// so slow or stalled clients cannot starve the others.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sandbox/connection.h"
#include "sandbox/forum.h"
#include "sandbox/options.h"

namespace httplib {
class Server;
}

namespace sandbox {

// Request bodies above this size are refused with 413.
inline constexpr size_t kMaxBodySize = 1 << 20;
// Connections served at once; more wait for a worker.
inline constexpr size_t kMaxWorkers = 256;

class HttpService {
 public:
  HttpService(Forum& forum, const Options& options);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds the listening socket and returns its port, or the error text (a
  // busy address is an error: the socket never shares its port).
  std::optional<std::string> bind(int& port);
  // Serves until stop() is called.
  void run();
  // Makes run() return, also when called before it; callable from any thread.
  void stop();

 private:
  Forum& forum_;
  const Options& options_;
  ConnectionLimits limits_;
  StopSignal stop_;
  int listeningSocket_ = -1;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace sandbox
