// The HTTP face of the forum: decodes requests for Forum::handle and writes
// its answers as JSON with entity tags, 304s, gzip and a body size limit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sandbox/forum.h"
#include "sandbox/options.h"

namespace httplib {
class Server;
}

namespace sandbox {

// Request bodies above this size are refused with 413.
inline constexpr size_t kMaxBodySize = 1 << 20;

class HttpService {
 public:
  HttpService(Forum& forum, const Options& options);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds the listening socket and returns its port, or the error text.
  std::optional<std::string> bind(int& port);
  // Serves until stop() is called.
  void run();
  // Makes run() return; callable from any thread.
  void stop();

 private:
  Forum& forum_;
  const Options& options_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace sandbox
