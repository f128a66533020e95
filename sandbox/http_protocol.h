// HTTP/1.1 over one connection, apart from its sockets: bytes the client
// sent go in, requests come out to a handler, and the bytes of their answers
// come back, with the time by which the client must send more. Reading is
// strict, as RFC 9112 asks of a server that must not be fooled about where a
// request ends: anything it cannot frame beyond doubt is refused and the
// connection closes.
//
// The server moves the bytes and keeps the time; tests and the fuzz target
// drive the same code with bytes and a clock of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/http_message.h"

namespace sandbox {

// What one connection may take, in time and in bytes.
struct HttpLimits {
  std::chrono::milliseconds idle{5000};       // for the next request to begin
  std::chrono::milliseconds headers{10000};   // request line and headers, from their first byte;
                                              // also the TLS handshake, from the connection
  std::chrono::milliseconds body{30000};      // the body, from the end of the headers
  std::chrono::milliseconds response{30000};  // sending one answer
  size_t maxHeaderBytes = 16 * 1024;          // request line and header block
  size_t maxHeaderFields = 100;               // header lines (431 beyond either)
  size_t maxBodyBytes = 1 << 20;              // a request body (413 beyond)
};

class HttpProtocol {
 public:
  // Serves requests for HANDLER under LIMITS, both outliving it; the
  // connection opened at NOW.
  HttpProtocol(const HttpLimits& limits, HttpHandler& handler, Clock::time_point now);
  ~HttpProtocol();
  HttpProtocol(const HttpProtocol&) = delete;
  HttpProtocol& operator=(const HttpProtocol&) = delete;

  // Takes BYTES the client sent, received at NOW, and answers the requests
  // they complete, in order. Requests sent at once are answered as the output
  // is taken: after sending it, call again (BYTES may be empty) for more.
  void receive(std::string_view bytes, Clock::time_point now);
  // The client sends no more: a request it left unfinished is dropped.
  void receiveEnd(Clock::time_point now);
  // NOW is at or past deadline(): a request begun and not finished in time
  // is answered with 408; the connection closes either way.
  void expire(Clock::time_point now);

  // Whether the client connected from a loopback address: its requests say so.
  void peerIsLoopback(bool loopback) { peerLoopback_ = loopback; }

  // The bytes to send now, taken out: answers, and "100 Continue" to a
  // client that waits for one before sending its body.
  std::string takeOutput();
  // An answer among them that is not to go at once and whole (see
  // Delivery): it is the last of the output just taken, from byte START on,
  // its body from byte BODY on. No request is read until it is sent.
  struct Planned {
    size_t start = 0;
    size_t body = 0;
    Delivery delivery;
  };
  std::optional<Planned> takePlanned();
  // Whether the connection closes once the output is sent; nothing more is
  // read then.
  bool closing() const { return closing_; }
  // When waiting for the client's next bytes ends (see expire).
  Clock::time_point deadline() const;
  // Requests answered so far.
  size_t answered() const { return answered_; }

 private:
  class Reader;
  enum class Phase { Idle, Headers, Body };

  void parse(Clock::time_point now);
  bool checkHeader(Clock::time_point now);
  void dispatch(Clock::time_point now);
  void refuse(int status, std::string message);
  void send(const HttpRequest& request, const HttpResponse& response);
  void startRequest();

  const HttpLimits& limits_;
  HttpHandler& handler_;
  std::unique_ptr<Reader> reader_;
  std::string input_;   // received and not yet parsed
  std::string output_;  // to send
  Phase phase_ = Phase::Idle;
  Clock::time_point phaseStart_;
  Clock::time_point requestStart_;
  size_t requestBytes_ = 0;  // taken by the parser for the current request
  bool closing_ = false;
  bool peerLoopback_ = false;
  std::optional<Planned> planned_;
  size_t answered_ = 0;
};

}  // namespace sandbox
