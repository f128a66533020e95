// One HTTP/1.1 exchange as the sandbox sees it, apart from any library: the
// request a connection read and the answer it is to send back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

using Clock = std::chrono::steady_clock;

struct HttpField {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;             // as sent ("GET"); methods are case-sensitive
  std::string target;             // as sent: path and query, still percent-encoded
  int version = 11;               // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::vector<HttpField> fields;  // in the order sent, names as sent
  std::string body;               // decoded from chunks when it came chunked
  Clock::time_point started;      // when its first byte arrived
  bool fromLoopback = false;      // the client connected from a loopback address

  // The value of the first field named NAME (any case), or nullopt.
  std::optional<std::string_view> field(std::string_view name) const;
};

// How an answer travels when a test asks for it to go wrong (the fault
// rules): after a delay, broken off, or slowly. By default it goes at once,
// whole.
struct Delivery {
  enum class Break {
    None,   // the whole answer
    Close,  // nothing: the connection closes
    Reset,  // nothing: the connection is reset
    Cut,    // the head and CUT_AFTER bytes of the body, then the connection closes
    Drip,   // the head, then the body DRIP_BYTES at a time, DRIP_EVERY apart
  };
  std::chrono::milliseconds delay{0};  // before anything of the answer is sent
  Break how = Break::None;
  size_t cutAfter = 0;
  size_t dripBytes = 1;
  std::chrono::milliseconds dripEvery{100};

  bool plain() const { return delay.count() == 0 && how == Break::None; }
};

struct HttpResponse {
  int status = 200;
  // Fields of the answer; the connection adds Content-Length and, when it
  // closes after this answer, Connection: close.
  std::vector<HttpField> fields;
  std::string body;    // not sent in answer to HEAD, whose Content-Length is still its size
  bool close = false;  // close the connection after this answer
  Delivery delivery;

  HttpResponse& set(std::string name, std::string value) {
    fields.push_back({std::move(name), std::move(value)});
    return *this;
  }
};

// What answers requests on a connection.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // The answer to REQUEST, read whole and well-formed.
  virtual HttpResponse answer(const HttpRequest& request) = 0;
  // The answer with STATUS when the connection refuses a request it could
  // not read or accept (bad framing, too large, too late), for the reason
  // MESSAGE. REQUEST holds what was read of it (its method and target may
  // be empty). The connection closes after it.
  virtual HttpResponse refusal(const HttpRequest& request, int status, std::string message) = 0;
};

}  // namespace sandbox
