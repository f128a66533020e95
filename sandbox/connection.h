// One accepted client connection, served under time limits: a client that
// sends slowly or stalls holds only its own worker, and only for a bounded
// time. The HTTP library parses requests and runs the handlers; this reads and
// writes the bytes for it, over plain TCP or TLS.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace sandbox {

using Clock = std::chrono::steady_clock;

// How long each part of an exchange may take.
struct ConnectionLimits {
  std::chrono::milliseconds idle{5000};       // for the next request to begin
  std::chrono::milliseconds headers{10000};   // request line and headers, from their first byte;
                                              // also the TLS handshake, from the connection
  std::chrono::milliseconds body{30000};      // the body, from the end of the headers
  std::chrono::milliseconds response{30000};  // writing one answer
};

// Raised once when the service stops; connections watch it while they wait
// for a client, so none keeps the service from stopping.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  bool raised() const;
  // Readable once raised.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Runs the library's parser and handlers for one request read from STREAM;
// false when the connection must close.
using RequestProcessor =
    std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;

// Serves requests on SOCKET (over TLS with TLS_CONTEXT when it is not null)
// until the client leaves, a limit passes, MAX_REQUESTS have been read or STOP
// is raised, then closes SOCKET. Headers that do not arrive in time get a 408
// answer.
void serveConnection(int socket, SSL_CTX* tlsContext, const ConnectionLimits& limits,
                     const StopSignal& stop, size_t maxRequests, const RequestProcessor& process);

// When the first byte of the request this thread is serving arrived; request
// log lines measure the time taken from here.
Clock::time_point currentRequestStart();

}  // namespace sandbox
